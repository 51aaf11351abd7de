// The catalogue written as text from its rows against the catalogue loaded
// and built as a value, byte for byte, on a book of odd titles.
#include <gtest/gtest.h>

#include "chapters/catalogue.h"
#include "json/value.h"
#include "work/book_indexes.h"
#include "work/steps_fixture.h"

namespace quillstead::chapters {
namespace {

using work::steps_testing::StepBook;

// Volumes out of order, an empty one, a deleted chapter, chapters in no
// volume or in another draft's volume, live and dead arcs; a screenplay
// draft with scenes; a novel draft with adaptations in its file's table.
// The titles carry quotes, backslashes, control bytes, emoji, CJK, nothing,
// and bytes that are not UTF-8. The book has the program's indexes, as one
// opened to write has: a novel draft is read volume by volume.
class CatalogueText : public ::testing::Test {
 protected:
  StepBook book{51};
  void SetUp() override {
    book.exec(R"sql(
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1),
        (3, 'novel', '别稿', 2);
      INSERT INTO volumes (id, title, sort, draft_id) VALUES (10, '上卷 "甲"', 1, 1),
        (11, 'back\slash', 0, 1), (12, '', 5, 1), (20, '剧本', 0, 2), (30, '😀卷', 0, 3);
      INSERT INTO arcs (id, parent_id, title) VALUES (1, NULL, '主线'), (2, 1, '支线'),
        (3, NULL, '旧线'), (4, 3, '旧支');
      UPDATE arcs SET deleted_at = 'x' WHERE id = 3;
      INSERT INTO chapters (id, volume_id, title, sort, content, word_count, arc_id, draft_id) VALUES
        (1, 10, '第一章 "风" \ 起', 2, '正文', 3, 2, 1),
        (2, 10, '', 1, '', 0, 4, 1),
        (3, 11, 'tab	and' || char(10) || 'line' || char(1) || char(31) || char(127), 0, '', 7, 3, 1),
        (4, NULL, '😀🇨🇳 𠀀', 0, '', 0, NULL, 1),
        (5, 20, '戊', 0, '', 0, NULL, 1),
        (6, 10, '已删', 0, '', 0, NULL, 1),
        (7, 10, CAST(X'E4B8' || X'41' || X'FF' AS TEXT), 3, '', 9, 1, 1),
        (8, 20, '第一集', 0, '城门 "北"' || char(10) || '他走了', 0, NULL, 2),
        (9, 30, '别稿一', 0, '', 0, NULL, 3),
        (10, 30, '别稿二 \"', 1, '', 0, NULL, 3);
      UPDATE chapters SET deleted_at = 'x' WHERE id = 6;
      UPDATE chapters SET change_status = 'modified' WHERE id = 2;
      UPDATE chapters SET script_lines =
        '[{"k":"h","sid":"s\\1","hf":1,"tm":"夜","ie":"外"},"a"]' WHERE id = 8;
      INSERT INTO script_adaptations (chapter_id, source_chapter_id) VALUES (8, 9);
    )sql");
    auto indexed = work::ensure_book_indexes(book.conn);
    ASSERT_TRUE(indexed.has_value()) << indexed.error().debug();
  }

  std::string as_value(std::int64_t draft, const std::unordered_set<std::int64_t>* adapted) {
    auto volumes = load_draft_catalogue(book.conn, draft);
    EXPECT_TRUE(volumes.has_value()) << volumes.error().debug();
    if (!volumes) return "";
    if (adapted) mark_adaptations(*volumes, *adapted);
    return json::compact_text(catalogue_json(*volumes));
  }
  std::string as_text(std::int64_t draft, const std::unordered_set<std::int64_t>* adapted) {
    json::TextWriter out(19);
    auto written = write_draft_catalogue(book.conn, draft, adapted, out);
    EXPECT_TRUE(written.has_value()) << written.error().debug();
    return std::string(std::move(out).finish().text());
  }
};

TEST_F(CatalogueText, IsTheBuiltValuesTextByteForByte) {
  const std::unordered_set<std::int64_t> adapted = {1, 4};
  struct Case {
    std::int64_t draft;
    const std::unordered_set<std::int64_t>* adapted;
  };
  for (const Case& c : {Case{1, &adapted}, Case{1, nullptr}, Case{2, nullptr}, Case{3, nullptr}}) {
    SCOPED_TRACE(c.draft);
    const std::string value = as_value(c.draft, c.adapted);
    EXPECT_EQ(as_text(c.draft, c.adapted), value);
    EXPECT_NE(value, "");
  }
  // The fixture holds what it is meant to: the odd rows reach the answer.
  const std::string main = as_text(1, &adapted);
  EXPECT_NE(main.find(R"("title":"第一章 \"风\" \\ 起")"), std::string::npos) << main;
  EXPECT_NE(main.find(R"(\u0001\u001f)"), std::string::npos) << main;
  EXPECT_NE(main.find("\xEF\xBF\xBD"), std::string::npos) << main;
  EXPECT_NE(main.find(R"("hasAdaptations":true)"), std::string::npos) << main;
  EXPECT_EQ(main.find("已删"), std::string::npos) << main;
  EXPECT_NE(
      as_text(2, nullptr).find(R"("scriptScenes":[{"id":"s\\1","title":"夜/外 城门 \"北\""}])"),
      std::string::npos)
      << as_text(2, nullptr);
  EXPECT_NE(as_text(3, nullptr).find(R"("hasAdaptations":true)"), std::string::npos);
}

// The text of an unchanged file is written once and given again; any change
// to the file, by this connection or another, or another draft or set of
// adapted chapters, gives the text of the rows as they stand, as does a
// reading after the kept text was forgotten (as closing a book forgets it).
TEST_F(CatalogueText, AGivenAgainTextFollowsEveryChange) {
  auto other = db::Connection::open(book.path(), db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value()) << other.error().debug();
  const std::unordered_set<std::int64_t> adapted = {1};
  const std::unordered_set<std::int64_t> more = {1, 4};
  struct Step {
    const char* why;
    const char* sql;  // run first; on the other connection when `elsewhere`
    bool elsewhere;
    std::int64_t draft;
    const std::unordered_set<std::int64_t>* adapted;
    bool forget = false;  // the kept text dropped before the reading
  };
  const Step steps[] = {
      {"first", "", false, 1, &adapted},
      {"unchanged", "", false, 1, &adapted},
      {"title here", "UPDATE chapters SET title = '改过' WHERE id = 1", false, 1, &adapted},
      {"title elsewhere", "UPDATE chapters SET title = '别处改过' WHERE id = 1", true, 1, &adapted},
      {"unchanged again", "", false, 1, &adapted},
      {"chapter elsewhere",
       "INSERT INTO chapters (id, volume_id, title, sort, content, draft_id) "
       "VALUES (11, 12, '新章', 0, '', 1)",
       true, 1, &adapted},
      {"arc deleted elsewhere", "UPDATE arcs SET deleted_at = 'y' WHERE id = 1", true, 1, &adapted},
      {"more adapted", "", false, 1, &more},
      {"none adapted", "", false, 1, nullptr},
      {"another draft", "", false, 3, nullptr},
      {"volume renamed elsewhere", "UPDATE volumes SET title = '新卷' WHERE id = 30", true, 3,
       nullptr},
      {"back to the first", "", false, 1, &adapted},
      {"forgotten", "", false, 1, &adapted, true},
      {"title after forgotten", "UPDATE chapters SET title = '忘后改过' WHERE id = 2", false, 1,
       &adapted, true},
      {"given again after forgotten", "", false, 1, &adapted},
  };
  std::string last;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    if (*s.sql) {
      auto r = (s.elsewhere ? *other : book.conn).exec(s.sql);
      ASSERT_TRUE(r.has_value()) << r.error().data();
    }
    if (s.forget) forget_remembered_catalogue();
    const std::string text = as_text(s.draft, s.adapted);
    EXPECT_EQ(text, as_value(s.draft, s.adapted));
    if (*s.sql) {
      EXPECT_NE(text, last);
    }
    last = text;
  }
  EXPECT_NE(last.find("别处改过"), std::string::npos);
  EXPECT_NE(last.find("新章"), std::string::npos);
  EXPECT_NE(last.find("忘后改过"), std::string::npos);
}

// A text written inside a transaction that is then rolled back is not given
// again: the rows are back as they were, though the change count is not.
TEST_F(CatalogueText, ATextWrittenBeforeARollbackIsNotGivenAgain) {
  const std::string before = as_text(1, nullptr);
  {
    auto tx = db::Transaction::begin(book.conn);
    ASSERT_TRUE(tx.has_value()) << tx.error().debug();
    auto r = book.conn.exec("UPDATE chapters SET title = '回滚前' WHERE id = 1");
    ASSERT_TRUE(r.has_value()) << r.error().data();
    EXPECT_NE(as_text(1, nullptr).find("回滚前"), std::string::npos);
  }  // rolled back
  EXPECT_EQ(as_text(1, nullptr), before);
  EXPECT_EQ(as_text(1, nullptr), as_value(1, nullptr));
}

// After changes by this connection, some of which only its chapter rows
// follow, the text given is the whole reading's, byte for byte: a changed
// entry of another length moves the ones after it, a chapter that moves or
// goes, a rolled back change, another draft and a screenplay's scenes.
TEST_F(CatalogueText, AfterEachChangeTheTextIsTheWholeReadings) {
  const std::unordered_set<std::int64_t> main_adapted = {1, 4};
  struct Step {
    const char* why;
    const char* sql;
    std::int64_t draft;
  };
  const Step steps[] = {
      {"first", "", 1},
      {"word count", "UPDATE chapters SET word_count = 123456 WHERE id = 1", 1},
      {"status", "UPDATE chapters SET change_status = 'clean' WHERE id = 3", 1},
      {"two titles, longer and shorter",
       "UPDATE chapters SET title = '很长很长的新标题 \"引\"' WHERE id = 2;"
       "UPDATE chapters SET title = 'x' WHERE id = 7",
       1},
      {"the same row twice",
       "UPDATE chapters SET word_count = 1 WHERE id = 4;"
       "UPDATE chapters SET word_count = 22 WHERE id = 4",
       1},
      {"arc to a dead one and back to none",
       "UPDATE chapters SET arc_id = 3 WHERE id = 1; UPDATE chapters SET arc_id = NULL WHERE id = "
       "3",
       1},
      {"text of a novel chapter", "UPDATE chapters SET content = '新的正文' WHERE id = 1", 1},
      {"a row written unchanged", "UPDATE chapters SET title = title WHERE id = 1", 1},
      {"reordered", "UPDATE chapters SET sort = 9 WHERE id = 2", 1},
      {"into another volume", "UPDATE chapters SET volume_id = 11 WHERE id = 1", 1},
      {"into no volume", "UPDATE chapters SET volume_id = NULL WHERE id = 7", 1},
      {"a sort that is not an integer", "UPDATE chapters SET sort = 1.5 WHERE id = 3", 1},
      {"then its title", "UPDATE chapters SET title = '半' WHERE id = 3", 1},
      {"deleted", "UPDATE chapters SET deleted_at = 'x' WHERE id = 4", 1},
      {"back", "UPDATE chapters SET deleted_at = NULL WHERE id = 4", 1},
      {"removed", "DELETE FROM chapters WHERE id = 7", 1},
      {"added",
       "INSERT INTO chapters (id, volume_id, title, sort, draft_id) "
       "VALUES (12, 10, '又一章', 4, 1)",
       1},
      {"a chapter of another draft", "UPDATE chapters SET title = '别稿改' WHERE id = 9", 1},
      {"moved into this draft", "UPDATE chapters SET draft_id = 1 WHERE id = 10", 1},
      {"volume renamed", "UPDATE volumes SET title = '改卷' WHERE id = 10", 1},
      {"arc revived", "UPDATE arcs SET deleted_at = NULL WHERE id = 3", 1},
      {"another draft", "", 3},
      {"its chapter", "UPDATE chapters SET word_count = 5 WHERE id = 9", 3},
      {"screenplay", "", 2},
      {"an episode's scenes",
       "UPDATE chapters SET content = '城门 \"南\"' || char(10) || '他来了' "
       "WHERE id = 8",
       2},
      {"an episode's lines",
       "UPDATE chapters SET script_lines = '[{\"k\":\"h\",\"sid\":\"s2\",\"tm\":\"日\"}]' "
       "WHERE id = 8",
       2},
      {"back to the novel", "", 1},
      {"its adapted chapter's episode deleted", "UPDATE chapters SET deleted_at = 'y' WHERE id = 8",
       3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    if (*s.sql) {
      auto r = book.conn.exec(s.sql);
      ASSERT_TRUE(r.has_value()) << r.error().data();
    }
    // The main draft's adapted chapters come from the caller, the others'
    // from the file's own table.
    const auto* adapted = s.draft == 1 ? &main_adapted : nullptr;
    const std::string text = as_text(s.draft, adapted);
    EXPECT_EQ(text, as_value(s.draft, adapted));
    EXPECT_EQ(as_text(s.draft, adapted), text);  // given again, unchanged
  }
  EXPECT_NE(as_text(1, &main_adapted).find("很长很长的新标题"), std::string::npos);
  EXPECT_EQ(as_text(3, nullptr).find("hasAdaptations"), std::string::npos);
}

// Changes to the volumes and to where chapters stand, alone and with a
// chapter's own fields, each followed from the text remembered before it:
// the text is the whole reading's every time.
TEST_F(CatalogueText, AfterAVolumeOrOrderChangeTheTextIsTheWholeReadings) {
  const std::unordered_set<std::int64_t> main_adapted = {1, 7};
  const char* steps[][2] = {
      {"first", ""},
      {"volume renamed", "UPDATE volumes SET title = '新\"卷\"' WHERE id = 10"},
      {"volume renamed unchanged", "UPDATE volumes SET title = title WHERE id = 11"},
      {"volumes reordered", "UPDATE volumes SET sort = 9 WHERE id = 11"},
      {"empty volume added",
       "INSERT INTO volumes (id, title, sort, draft_id) VALUES (13, '新', 0, 1)"},
      {"chapter moved into it", "UPDATE chapters SET volume_id = 13 WHERE id = 2"},
      {"chapters swapped",
       "UPDATE chapters SET sort = 5 WHERE id = 1; UPDATE chapters SET sort = 0 WHERE id = 7"},
      {"a volume and a title",
       "UPDATE volumes SET sort = -1 WHERE id = 12; UPDATE chapters SET title = '长长长长的新标题' "
       "WHERE id = 7"},
      {"volume deleted: its chapters in no volume", "DELETE FROM volumes WHERE id = 10"},
      {"chapter added into a volume",
       "INSERT INTO chapters (id, volume_id, title, sort, draft_id) VALUES (14, 13, '插', -5, 1)"},
      {"chapter deleted and a volume renamed",
       "UPDATE chapters SET deleted_at = 'z' WHERE id = 3; UPDATE volumes SET title = 'b' WHERE id "
       "= 11"},
      {"chapter removed", "DELETE FROM chapters WHERE id = 14"},
      {"volume of another draft moved in", "UPDATE volumes SET draft_id = 1 WHERE id = 30"},
      {"its chapter moved in", "UPDATE chapters SET draft_id = 1 WHERE id = 9"},
      {"volume moved out", "UPDATE volumes SET draft_id = 3 WHERE id = 13"},
      {"a sort that is not an integer",
       "UPDATE chapters SET sort = 2.5 WHERE id = 1; UPDATE volumes SET sort = 3 WHERE id = 12"},
      {"every chapter moved",
       "UPDATE chapters SET sort = sort + 1; UPDATE volumes SET sort = sort + 1"},
      {"arc deleted", "UPDATE arcs SET deleted_at = 'w' WHERE id = 1; UPDATE volumes SET sort = 0"},
      {"many rows at once",
       "WITH RECURSIVE n(v) AS (SELECT 100 UNION ALL SELECT v + 1 FROM n WHERE v < 199) "
       "INSERT INTO chapters (id, volume_id, title, sort, draft_id) SELECT v, 11, '批' || v, v, 1 "
       "FROM n"},
      {"then one volume", "UPDATE volumes SET title = '再改' WHERE id = 11"},
  };
  for (const auto& [why, sql] : steps) {
    SCOPED_TRACE(why);
    if (*sql) {
      auto r = book.conn.exec(sql);
      ASSERT_TRUE(r.has_value()) << r.error().data();
    }
    const std::string text = as_text(1, &main_adapted);
    EXPECT_EQ(text, as_value(1, &main_adapted));
    EXPECT_EQ(as_text(1, &main_adapted), text);
  }
  EXPECT_NE(as_text(1, &main_adapted).find("再改"), std::string::npos);
}

// A change rolled back after the text was remembered, and one rolled back
// after it was read inside the transaction: the rows are as they were.
TEST_F(CatalogueText, ARolledBackChangeLeavesTheTextAsItWas) {
  const std::string before = as_text(1, nullptr);
  for (bool read_inside : {false, true}) {
    SCOPED_TRACE(read_inside);
    {
      auto tx = db::Transaction::begin(book.conn);
      ASSERT_TRUE(tx.has_value()) << tx.error().debug();
      auto r = book.conn.exec(
          "UPDATE chapters SET title = '回滚前', word_count = 99 WHERE id = 1;"
          "UPDATE chapters SET sort = 7 WHERE id = 2");
      ASSERT_TRUE(r.has_value()) << r.error().data();
      if (read_inside) {
        EXPECT_NE(as_text(1, nullptr).find("回滚前"), std::string::npos);
      }
    }  // rolled back
    EXPECT_EQ(as_text(1, nullptr), before);
    EXPECT_EQ(as_text(1, nullptr), as_value(1, nullptr));
  }
}

// Volume ids close together and far apart, and chapters naming another
// draft's volume whose id lies among, below or above the draft's own: each
// chapter is under its own volume, the others with those in no volume.
TEST_F(CatalogueText, EachChapterIsUnderItsOwnVolumeWhateverTheIds) {
  book.exec(R"sql(
    INSERT INTO drafts (id, kind, title, sort) VALUES (4, 'novel', '密', 3), (5, 'novel', '疏', 4);
    INSERT INTO volumes (id, title, sort, draft_id) VALUES (40, '甲', 1, 4), (42, '乙', 0, 4),
      (41, '外', 0, 5), (7000000000, '远', 1, 5);
    INSERT INTO chapters (id, volume_id, title, sort, content, draft_id) VALUES
      (40, 40, 'a', 0, '', 4), (41, 42, 'b', 1, '', 4), (42, 41, 'c', 2, '', 4),
      (43, 10, 'd', 3, '', 4), (44, 7000000000, 'e', 0, '', 5), (45, 41, 'f', 1, '', 5),
      (46, 40, 'g', 2, '', 5), (47, 30, 'h', 3, '', 5), (48, 7000000000, 'i', 4, '', 4);
  )sql");
  using Grouped = std::vector<std::pair<nlohmann::json, std::vector<std::int64_t>>>;
  const auto grouped = [](const std::string& text) {
    Grouped out;
    for (const auto& v : nlohmann::json::parse(text)) {
      out.push_back({v["id"], {}});
      for (const auto& c : v["chapters"]) out.back().second.push_back(c["id"].get<std::int64_t>());
    }
    return out;
  };
  struct Case {
    std::int64_t draft;
    Grouped expected;
  };
  const Case cases[] = {
      {4, {{42, {41}}, {40, {40}}, {nullptr, {42, 43, 48}}}},
      {5, {{41, {45}}, {7000000000, {44}}, {nullptr, {46, 47}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draft);
    const std::string text = as_text(c.draft, nullptr);
    EXPECT_EQ(grouped(text), c.expected) << text;
    EXPECT_EQ(text, as_value(c.draft, nullptr));
  }
}

// Read volume by volume and, without the volume index (a book opened only
// to read, or written by a program that dropped it), in book order: the same
// text, for each draft and after changes that move chapters among volumes,
// into another draft's volume or under a volume id that is not an integer.
TEST_F(CatalogueText, ByVolumeAndInBookOrderTheTextIsTheSame) {
  const std::unordered_set<std::int64_t> adapted = {1, 4};
  const char* steps[][2] = {
      {"as made", ""},
      {"chapters across volumes out of their order",
       "INSERT INTO chapters (id, volume_id, title, sort, content, draft_id) VALUES "
       "(20, 11, 'z', -3, '', 1), (21, 12, 'y\\\"', 7, '', 1), (22, 10, 'x', 0, '', 1), "
       "(23, NULL, '无卷', -1, '', 1), (24, 30, '他卷', 2, '', 1)"},
      {"every chapter in a volume of its draft",
       "UPDATE chapters SET volume_id = 12 WHERE draft_id = 1 AND "
       "(volume_id IS NULL OR volume_id NOT IN (10, 11, 12))"},
      {"only in another draft's volume", "UPDATE chapters SET volume_id = 30 WHERE id = 23"},
      {"a volume id that is not an integer",
       "UPDATE chapters SET volume_id = '10' || 'x' "
       "WHERE id = 22"},
      {"a fractional one", "UPDATE chapters SET volume_id = 11.5 WHERE id = 22"},
  };
  for (const auto& [why, sql] : steps) {
    SCOPED_TRACE(why);
    if (*sql) book.exec(sql);
    for (std::int64_t draft : {1, 2, 3}) {
      SCOPED_TRACE(draft);
      const auto* given = draft == 1 ? &adapted : nullptr;
      forget_remembered_catalogue();
      const std::string by_volume = as_text(draft, given);
      book.exec("DROP INDEX quillstead_chapters_volume");
      forget_remembered_catalogue();
      EXPECT_EQ(as_text(draft, given), by_volume);
      auto indexed = work::ensure_book_indexes(book.conn);
      ASSERT_TRUE(indexed.has_value()) << indexed.error().debug();
      EXPECT_EQ(by_volume, as_value(draft, given));
    }
  }
  const std::string main = as_text(1, &adapted);
  EXPECT_NE(main.find(R"("id":21,"volumeId":12,"title":"y\\\"")"), std::string::npos) << main;
  EXPECT_NE(main.find(R"("id":23,"volumeId":30)"), std::string::npos) << main;
}

// A draft whose volumes stand in the order of their ids, empty ones first,
// between and last, read whole in one walk: the same text as in book order
// and as the value, also when a chapter turns out to be in no volume of the
// draft only after others were written, and after a row change patches the
// text kept.
TEST_F(CatalogueText, VolumesInTheOrderOfTheirIdsGiveTheSameText) {
  book.exec(R"sql(
    INSERT INTO drafts (id, kind, title, sort) VALUES (6, 'novel', '顺', 5), (7, 'novel', '旁', 6);
    INSERT INTO volumes (id, title, sort, draft_id) VALUES (58, '空首', 0, 6), (60, '甲', 1, 6),
      (62, '空中', 2, 6), (64, '乙 "丙"', 3, 6), (66, '空尾', 4, 6), (63, '旁卷', 0, 7);
    INSERT INTO chapters (id, volume_id, title, sort, content, word_count, arc_id, draft_id) VALUES
      (60, 60, 'a', 1, '', 2, 1, 6), (61, 60, 'b', 1, '', 0, 4, 6), (62, 60, 'c', 0, '', 5, NULL, 6),
      (63, 64, 'd', -2, '', 1, NULL, 6), (64, 64, 'e', 9, '', 0, 2, 6);
  )sql");
  const auto volume_ids = [](const std::string& text) {
    std::vector<nlohmann::json> out;
    for (const auto& v : nlohmann::json::parse(text)) out.push_back(v["id"]);
    return out;
  };
  // The last entry holds the chapters in no volume of the draft.
  struct Step {
    const char* why;
    const char* sql;
    std::size_t entries;
  };
  const Step steps[] = {
      {"as made", "", 5},
      {"a chapter in another draft's volume among its own",
       "INSERT INTO chapters (id, volume_id, title, sort, content, draft_id) VALUES "
       "(65, 63, 'f', 0, '', 6)",
       6},
      {"the same chapter in no volume", "UPDATE chapters SET volume_id = NULL WHERE id = 65", 6},
      {"and in a volume again", "UPDATE chapters SET volume_id = 66 WHERE id = 65", 5},
      {"the volumes out of the order of their ids", "UPDATE volumes SET sort = -1 WHERE id = 64",
       5},
  };
  for (const auto& [why, sql, entries] : steps) {
    SCOPED_TRACE(why);
    if (*sql) book.exec(sql);
    forget_remembered_catalogue();
    const std::string whole = as_text(6, nullptr);
    EXPECT_EQ(whole, as_value(6, nullptr));
    EXPECT_EQ(volume_ids(whole).size(), entries) << whole;
    // The kept text follows a change to one chapter's row.
    book.exec("UPDATE chapters SET title = title || '+' WHERE id = 62");
    EXPECT_EQ(as_text(6, nullptr), as_value(6, nullptr));
    const std::string changed = as_text(6, nullptr);
    book.exec("DROP INDEX quillstead_chapters_volume");
    forget_remembered_catalogue();
    EXPECT_EQ(as_text(6, nullptr), changed);
    auto indexed = work::ensure_book_indexes(book.conn);
    ASSERT_TRUE(indexed.has_value()) << indexed.error().debug();
  }
  const std::string last = as_text(6, nullptr);
  EXPECT_EQ(volume_ids(last), (std::vector<nlohmann::json>{64, 58, 60, 62, 66})) << last;
  EXPECT_NE(last.find(R"({"id":62,"title":"空中","chapters":[]})"), std::string::npos) << last;
  EXPECT_NE(last.find(R"("chapters":[{"id":62,"volumeId":60,"title":"c+++++")"), std::string::npos)
      << last;
}

TEST_F(CatalogueText, AFailingReadFailsAsTheLoadFails) {
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (4, 'novel', '旧', 3, 'x')");
  for (std::int64_t draft : {4, 99}) {
    json::TextWriter out;
    auto written = write_draft_catalogue(book.conn, draft, nullptr, out);
    ASSERT_FALSE(written.has_value()) << draft;
    EXPECT_EQ(written.error(), load_draft_catalogue(book.conn, draft).error());
  }
}

}  // namespace
}  // namespace quillstead::chapters
