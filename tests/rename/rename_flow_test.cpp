// A card renamed through a real book file: which places the preview offers
// and how it pages them, what the apply writes, and what the undo puts back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "analysis/change_status.h"
#include "mentions/mentions.h"
#include "rename/rename_apply.h"
#include "rename/rename_preview.h"
#include "rename/rename_undo.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::rename {
namespace {

class RenameBook : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec(
        "DELETE FROM chapters;"
        "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1),"
        " (3, 'novel', '废稿', 2);"
        "UPDATE drafts SET deleted_at = 'x' WHERE id = 3;"
        "INSERT INTO entities (id, type, name) VALUES (1, 'person', '张三'),"
        " (2, 'person', '张三丰');"
        "INSERT INTO entity_excludes (entity_id, text) VALUES (1, '张三路');");
  }
  void exec(const std::string& sql) { testing::exec_ok(conn, sql); }
  void chapter(std::int64_t id, std::int64_t draft, const std::string& content,
               std::int64_t sort = 0) {
    auto r = db::execute(conn,
                         "INSERT INTO chapters (id, title, sort, content, draft_id) "
                         "VALUES (?1, '第' || ?1 || '章', ?2, ?3, ?4)",
                         id, sort, content, draft);
    ASSERT_TRUE(r) << r.error().debug();
  }
  std::string one(const std::string& sql) {
    auto rows = testing::rows_of(conn, sql);
    return rows.empty() ? "<none>" : rows.front();
  }
  std::string content(std::int64_t id) {
    return one("SELECT content FROM chapters WHERE id = " + std::to_string(id));
  }
  RenamePreview preview(std::string_view from, std::string_view to, PreviewPage page = {},
                        std::int64_t card = 1) {
    auto p = preview_rename(conn, card, from, to, page);
    EXPECT_TRUE(p) << (p ? "" : p.error().debug());
    return p ? *p : RenamePreview{};
  }
  // Runs `body` in a transaction that is committed, as the commands do.
  template <class F>
  auto committed(F body) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    auto r = body();
    if (r) {
      EXPECT_TRUE(tx->commit());
    }
    return r;
  }
};

std::vector<std::string> places(const RenamePreview& p) {
  std::vector<std::string> out;
  for (const auto& h : p.hits)
    out.push_back(std::to_string(h.chapter_id) + "@" + std::to_string(h.start) + " [" + h.before +
                  "|" + h.after + "]");
  return out;
}

TEST_F(RenameBook, PreviewOffersOnlyThisCardsOccurrencesInBookOrder) {
  chapter(7, 2, "张三：走。");
  chapter(3, 1, "😀张三见张三丰，\n到张三路口等张三。");
  chapter(4, 1, "没有这个名字。", 1);
  chapter(5, 1, "张三在回收站", 2);
  chapter(9, 3, "张三在删掉的稿里");
  exec("UPDATE chapters SET deleted_at = 'x' WHERE id = 5");
  auto p = preview(" 张三 ", "李四");
  EXPECT_EQ(p.names, (RenameNames{"张三", "李四"}));
  EXPECT_EQ(places(p), (std::vector<std::string>{"3@1 [😀|见张三丰，]", "3@15 [到张三路口等|。]",
                                                 "7@0 [|：走。]"}));
  EXPECT_EQ(p.total, 3u);
  EXPECT_EQ(p.chapters, 2u);
  EXPECT_EQ(p.drafts, (std::vector<DraftHits>{{1, "小说", 2}, {2, "剧本", 1}}));
  EXPECT_EQ(p.hits[2].draft_title, "剧本");
  EXPECT_EQ(p.hits[0].chapter_title, "第3章");

  // A name the card no longer carries is still found as this card's.
  exec("UPDATE entities SET name = '李四' WHERE id = 1");
  EXPECT_EQ(preview("张三", "李四").total, 3u);
  // A one-character name is never offered; a missing card still fails.
  EXPECT_EQ(preview("三", "四").total, 0u);
  exec("UPDATE entities SET deleted_at = 'x' WHERE id = 1");
  auto gone = preview_rename(conn, 1, "三", "四", {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "找不到这个设定，它可能已被删除");
  auto same = preview_rename(conn, 2, "张三丰 ", "张三丰", {});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().text(), "新旧叫法是一样的");
}

// The places come in reading order whatever order the file keeps the rows
// in: volumes by their sort, chapters without a volume after them, chapters
// by their sort within a volume.
TEST_F(RenameBook, PreviewPutsThePlacesInReadingOrder) {
  exec(
      "INSERT INTO volumes (id, title, sort, draft_id) VALUES (21, '上卷', 1, 1), (22, '下卷', 0, "
      "1)");
  chapter(11, 1, "张三甲", 0);
  chapter(12, 1, "张三乙", 5);
  chapter(13, 1, "张三丙", 3);
  chapter(14, 1, "张三丁", 1);
  exec("UPDATE chapters SET volume_id = 21 WHERE id IN (13, 14)");
  exec("UPDATE chapters SET volume_id = 22 WHERE id = 11");
  std::vector<std::int64_t> order;
  for (const auto& h : preview("张三", "李四").hits) order.push_back(h.chapter_id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{11, 14, 13, 12}));
}

TEST_F(RenameBook, PreviewContextStopsAtTheLineAndTwentyFourCharacters) {
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  const std::string twenty_four = thirty.substr(0, 24 * 3);
  const std::string line_end = thirty.substr(0, 23 * 3) + "\r";  // 24 characters
  chapter(1, 1, thirty + "张三" + thirty + "\n" + twenty_four + "张三" + line_end + "\n");
  auto p = preview("张三", "李四");
  ASSERT_EQ(p.hits.size(), 2u);
  EXPECT_EQ(p.hits[0].before, "…" + thirty.substr(6 * 3));
  EXPECT_EQ(p.hits[0].after, twenty_four + "…");
  EXPECT_EQ(p.hits[1].before, twenty_four);
  EXPECT_EQ(p.hits[1].after, line_end);  // only a line feed ends the line
  EXPECT_EQ(p.hits[1].start, 30u + 2 + 30 + 1 + 24);
}

TEST_F(RenameBook, PreviewPagesTheHitsOfItsFilterAndCountsThemAll) {
  chapter(1, 1, "张三张三张三");
  chapter(2, 2, "张三，张三");
  chapter(3, 1, "张三", 1);
  auto first = preview("张三", "李四", {.limit = 2, .with_places = true});
  EXPECT_EQ(places(first), (std::vector<std::string>{"1@0 [|张三张三]", "1@2 [张三|张三]"}));
  EXPECT_EQ(first.total, 6u);
  EXPECT_EQ(first.matched, 6u);
  EXPECT_EQ(first.remaining, 4u);
  ASSERT_TRUE(first.places);
  EXPECT_EQ(*first.places,
            (std::vector<RenamePick>{{1, 0}, {1, 2}, {1, 4}, {3, 0}, {2, 0}, {2, 3}}));
  // The next page starts where the last one ended, across chapters.
  auto next = preview("张三", "李四", {.offset = 2, .limit = 2});
  EXPECT_EQ(places(next), (std::vector<std::string>{"1@4 [张三张三|]", "3@0 [|]"}));
  EXPECT_EQ(next.remaining, 2u);
  EXPECT_FALSE(next.places);
  auto last = preview("张三", "李四", {.offset = 4});
  EXPECT_EQ(last.hits.size(), 2u);
  EXPECT_EQ(last.remaining, 0u);
  auto beyond = preview("张三", "李四", {.offset = 9});
  EXPECT_TRUE(beyond.hits.empty());
  EXPECT_EQ(beyond.remaining, 0u);
  // One draft's hits, paged within that draft; the totals stay the book's.
  auto script = preview("张三", "李四", {.draft_id = 2, .limit = 1});
  EXPECT_EQ(places(script), (std::vector<std::string>{"2@0 [|，张三]"}));
  EXPECT_EQ(script.matched, 2u);
  EXPECT_EQ(script.remaining, 1u);
  EXPECT_EQ(script.total, 6u);
}

TEST_F(RenameBook, PreviewOfASharedNameGoesToTheSmallerId) {
  exec("INSERT INTO entities (id, type, name) VALUES (5, 'person', '张三')");
  chapter(1, 1, "张三");
  EXPECT_EQ(preview("张三", "李四", {}, 1).total, 1u);
  EXPECT_EQ(preview("张三", "李四", {}, 5).total, 0u);
}

TEST_F(RenameBook, ApplyReplacesThePickedPlacesWithSnapshotsAndAnUndoRecord) {
  chapter(7, 1, "张三，张三，张三丰", 1);
  chapter(3, 1, "😀张三走了");
  exec("UPDATE chapters SET script_lines = '[\"a\"]' WHERE id = 7");
  const RenamePick picks[] = {{7, 3}, {3, 1}, {7, 0}, {7, 0}};
  auto outcome = committed([&] { return apply_rename(conn, 1, " 张三 ", "张三丰", picks); });
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_EQ(outcome->chapters, 2u);
  EXPECT_EQ(outcome->replaced, 3u);
  EXPECT_EQ(content(3), "😀张三丰走了");
  EXPECT_EQ(content(7), "张三丰，张三丰，张三丰");
  ASSERT_EQ(outcome->undo.chapters.size(), 2u);
  const auto& [c3, c7] = std::tie(outcome->undo.chapters[0], outcome->undo.chapters[1]);
  EXPECT_EQ(c3.chapter_id, 3);
  EXPECT_EQ(c3.replaced_at, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(c7.replaced_at, (std::vector<std::uint64_t>{0, 9}));  // bytes of the old text
  EXPECT_EQ(c3.after_hash, text::text_fingerprint("😀张三丰走了"));
  EXPECT_EQ(c7.after_hash, rename_after_hash("张三丰，张三丰，张三丰", std::string("[\"a\"]")));
  EXPECT_EQ(outcome->undo.from, "张三");
  EXPECT_EQ(outcome->undo.to, "张三丰");
  EXPECT_EQ(testing::rows_of(conn,
                             "SELECT id, chapter_id, content, script_lines, reason "
                             "FROM snapshots ORDER BY id"),
            (std::vector<std::string>{
                std::to_string(c3.snapshot_id) + "|3|😀张三走了|NULL|rename",
                std::to_string(c7.snapshot_id) + "|7|张三，张三，张三丰|[\"a\"]|rename"}));
  EXPECT_EQ(one("SELECT word_count FROM chapters WHERE id = 3"), "6");
  // The mentions follow the new texts: 张三丰 is card 2 now.
  EXPECT_EQ(testing::rows_of(conn,
                             "SELECT entity_id, chapter_id, start_offset FROM mentions "
                             "ORDER BY chapter_id, start_offset"),
            (std::vector<std::string>{"2|3|1", "2|7|0", "2|7|4", "2|7|8"}));
}

TEST_F(RenameBook, ApplyRefusesPlacesThatNoLongerHoldTheName) {
  chapter(1, 1, "张三来了");
  chapter(2, 1, "他叫张三", 1);
  chapter(3, 2, "张三路口");  // only inside the card's exclude phrase
  const std::vector<RenamePick> stale[] = {
      {{1, 0}, {2, 1}},  // the name begins at 2
      {{1, 0}, {4, 0}},  // no such chapter
      {{3, 0}},          // excluded
      {{1, 1}},          // inside the name
  };
  for (const auto& picks : stale) {
    auto tx = db::Transaction::begin(conn);  // rolled back, as the command does on failure
    ASSERT_TRUE(tx);
    auto r = apply_rename(conn, 1, "张三", "李四", picks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "正文在预览之后又改过了，请重新预览一次");
  }
  auto one_char = apply_rename(conn, 1, "三", "四", std::vector<RenamePick>{{1, 1}});
  ASSERT_FALSE(one_char);
  EXPECT_EQ(one_char.error().text(), "正文在预览之后又改过了，请重新预览一次");
  // No picks: the checks still run, nothing is written.
  auto none = apply_rename(conn, 1, "张三", "李四", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->chapters, 0u);
  EXPECT_TRUE(none->undo.chapters.empty());
  EXPECT_EQ(one("SELECT count(*) FROM snapshots"), "0");
  EXPECT_EQ(apply_rename(conn, 9, "张三", "李四", {}).error().text(),
            "找不到这个设定，它可能已被删除");
}

TEST_F(RenameBook, ApplyKeepsTheNewestFiveRenameSnapshotsAndEveryOtherReason) {
  chapter(1, 1, "张三");
  exec(
      "INSERT INTO snapshots (id, chapter_id, content, reason, created_at) VALUES"
      " (10, 1, 'a', 'rename', '2030-01-01T00:00:00Z'), (11, 1, 'b', 'rename', "
      "'2000-01-01T00:00:00Z'),"
      " (12, 1, 'c', 'rename', '2000-01-01T00:00:00Z'), (13, 1, 'd', 'rename', "
      "'2000-01-01T00:00:00Z'),"
      " (14, 1, 'e', 'rename', '2000-01-01T00:00:00Z'), (15, 1, 'f', 'auto', "
      "'2000-01-01T00:00:00Z')");
  auto r = apply_rename(conn, 1, "张三", "李四", std::vector<RenamePick>{{1, 0}});
  ASSERT_TRUE(r) << r.error().debug();
  // By id alone: the row with the oldest id goes even though its clock is the newest.
  EXPECT_EQ(one("SELECT group_concat(id) FROM (SELECT id FROM snapshots ORDER BY id)"),
            "11,12,13,14,15," + std::to_string(r->undo.chapters[0].snapshot_id));
}

// The older 'rename' snapshots looked up on a reader beside the caller's
// connection prune exactly what the statement over the whole table prunes:
// chapters with none to eight of them among other reasons, interleaved,
// and a chapter left out of the rename. A transaction that has written
// before the rename is never read beside: its own rows would be missed.
TEST_F(RenameBook, PruningThroughAReaderKeepsWhatTheStatementKeeps) {
  std::vector<RenamePick> picks;
  for (int id = 1; id <= 9; ++id) {
    chapter(id, 1, "张三来了", id);
    if (id != 9) picks.push_back({id, 0});
  }
  for (int round = 0; round < 8; ++round)
    exec(
        "INSERT INTO snapshots (chapter_id, content, reason) SELECT id, 'old', "
        "CASE WHEN (id + " +
        std::to_string(round) +
        ") % 4 = 0 THEN 'auto' ELSE 'rename' END FROM chapters WHERE id > " +
        std::to_string(round));
  const std::string kept =
      "SELECT group_concat(id || ':' || chapter_id || ':' || reason) FROM "
      "(SELECT * FROM snapshots ORDER BY id)";
  conn.close();
  const auto plain = dir.path() / "plain.dirad";
  const auto marked = dir.path() / "marked.dirad";
  const auto written = dir.path() / "written.dirad";
  for (const auto& to : {plain, marked, written}) std::filesystem::copy_file(path, to);
  const auto renamed = [&](const std::filesystem::path& file, int how) {
    auto c = db::Connection::open(file, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    auto tx = db::Transaction::begin(*c);
    EXPECT_TRUE(tx);
    const auto begun = c->change_mark();
    if (how == 2)
      testing::exec_ok(*c,
                       "INSERT INTO snapshots (chapter_id, content, reason) VALUES (1, 'x', "
                       "'rename'), (1, 'y', 'rename'), (2, 'z', 'rename')");
    auto r = apply_rename(*c, 1, "张三", "李四", picks, how == 0 ? db::ChangeMark{} : begun);
    EXPECT_TRUE(r) << (r ? "" : r.error().debug());
    EXPECT_TRUE(tx->commit());
    // Only the marked rename that wrote nothing before took a reader.
    EXPECT_EQ(c->readers_kept(), how == 1 ? 1u : 0u) << how;
    auto rows = testing::rows_of(*c, kept);
    c->close();
    return rows;
  };
  const auto want = renamed(plain, 0);
  EXPECT_EQ(renamed(marked, 1), want);
  // Against the same writes made on a copy read without a reader.
  const auto written_plain = dir.path() / "written-plain.dirad";
  std::filesystem::copy_file(written, written_plain);
  const auto got = renamed(written, 2);
  EXPECT_NE(got, want);
  auto c = db::Connection::open(written_plain, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(c);
  {
    auto tx = db::Transaction::begin(*c);
    ASSERT_TRUE(tx);
    testing::exec_ok(*c,
                     "INSERT INTO snapshots (chapter_id, content, reason) VALUES (1, 'x', "
                     "'rename'), (1, 'y', 'rename'), (2, 'z', 'rename')");
    ASSERT_TRUE(apply_rename(*c, 1, "张三", "李四", picks));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(testing::rows_of(*c, kept), got);
  // A renamed chapter keeps at most five, the one left out all it had.
  EXPECT_EQ(testing::rows_of(*c,
                             "SELECT group_concat(chapter_id || ':' || n) FROM (SELECT chapter_id, "
                             "count(*) AS n FROM snapshots WHERE reason = 'rename' AND chapter_id "
                             "> 5 GROUP BY chapter_id ORDER BY chapter_id)"),
            std::vector<std::string>{"6:5,7:5,8:5,9:6"});
}

// The rows of many chapters written together: each chapter given ends with
// exactly its hits, whether its rows moved, changed card, went or came; a
// chapter given twice follows its last text; others keep theirs.
TEST_F(RenameBook, ReindexOfRenamedChaptersLeavesEachExactlyItsHits) {
  chapter(3, 1, "张三来了，张三丰走了");
  chapter(5, 1, "张三丰见张三");
  chapter(7, 1, "张三和张三丰和张三");
  chapter(9, 1, "张三");
  chapter(11, 1, "无人");
  ASSERT_TRUE(mentions::rebuild_mention_index(conn));
  const auto untouched = one("SELECT group_concat(rowid) FROM mentions WHERE chapter_id = 9");

  const std::vector<ChapterText> texts{{3, "张三"},
                                       {5, "张三见张三丰见张三"},
                                       {7, "无人"},
                                       {11, "张三丰和张三"},
                                       {3, "啊啊张三来了，张三丰走了"}};
  ASSERT_TRUE(committed([&] { return reindex_renamed_chapters(conn, texts); }));
  EXPECT_EQ(testing::rows_of(conn,
                             "SELECT chapter_id, entity_id, start_offset, end_offset "
                             "FROM mentions ORDER BY chapter_id, start_offset"),
            (std::vector<std::string>{"3|1|2|4", "3|2|7|10", "5|1|0|2", "5|2|3|6", "5|1|7|9",
                                      "9|1|0|2", "11|2|0|3", "11|1|4|6"}));
  EXPECT_EQ(one("SELECT group_concat(rowid) FROM mentions WHERE chapter_id = 9"), untouched);
}

// A rename writes only the rows whose hit changed: a row that still holds
// its hit keeps its rowid untouched, a moved one keeps its rowid, and a name
// that comes in before every other hit is one new row. The rows end as a
// whole rebuild leaves them, and a rebuild after it rewrites none.
TEST_F(RenameBook, RenameWritesOnlyTheMentionRowsThatChange) {
  struct Case {
    const char* name;
    const char* card_name;  // card 1's name as the card save left it
    const char* text;
    std::vector<std::uint64_t> picks;  // where 张三 becomes the card's name
    std::size_t kept;                  // rows left exactly as they were
    std::size_t written;               // rows inserted, updated or deleted
  };
  const Case cases[] = {
      {"a hit comes in at the chapter's start",
       "李四",
       "张三见张三丰，李四来了，张三丰走",
       {0},
       3,
       1},
      {"several hits in one chapter", "李四", "张三，张三，李四，张三丰，张三", {0, 3, 13}, 2, 3},
      {"a longer name moves what follows", "李四郎", "张三来，张三丰走，李四郎", {0}, 0, 3},
      {"a hit in the middle", "李四", "张三丰，李四，张三，李四，张三丰", {7}, 4, 1},
  };
  std::int64_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    chapter(id, 1, c.text);
    exec(std::string("UPDATE entities SET name = '") + c.card_name + "' WHERE id = 1");
    ASSERT_TRUE(committed([&] { return mentions::rebuild_mention_index(conn); }));
    const std::string of_chapter =
        "SELECT rowid, entity_id, start_offset, end_offset FROM mentions WHERE chapter_id = " +
        std::to_string(id);
    const auto before = testing::rows_of(conn, of_chapter + " ORDER BY rowid");
    const auto others = testing::rows_of(
        conn, "SELECT rowid, * FROM mentions WHERE chapter_id != " + std::to_string(id) +
                  " ORDER BY rowid");

    std::vector<RenamePick> picks;
    for (auto at : c.picks) picks.push_back({id, at});
    auto applied = committed([&] { return apply_rename(conn, 1, "张三", c.card_name, picks); });
    ASSERT_TRUE(applied) << applied.error().debug();
    const auto after = testing::rows_of(conn, of_chapter + " ORDER BY rowid");

    std::size_t kept = 0;
    for (const auto& row : before) kept += std::ranges::count(after, row);
    std::set<std::string> rowids_before, rowids_after;
    const auto rowid = [](const std::string& row) { return row.substr(0, row.find('|')); };
    for (const auto& row : before) rowids_before.insert(rowid(row));
    for (const auto& row : after) rowids_after.insert(rowid(row));
    std::size_t deleted = 0;
    for (const auto& r : rowids_before) deleted += rowids_after.contains(r) ? 0 : 1;
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(after.size() - kept + deleted, c.written);

    const std::string hits =
        "SELECT entity_id, chapter_id, start_offset, end_offset FROM mentions "
        "ORDER BY chapter_id, start_offset";
    const auto renamed = testing::rows_of(conn, hits);
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(mentions::rebuild_mention_index(conn));
    EXPECT_EQ(renamed, testing::rows_of(conn, hits));
    // The rebuild finds the rows right as they are, new ones last or not.
    EXPECT_EQ(after, testing::rows_of(conn, of_chapter + " ORDER BY rowid"));
    tx->rollback();
    EXPECT_EQ(others, testing::rows_of(conn, "SELECT rowid, * FROM mentions WHERE chapter_id != " +
                                                 std::to_string(id) + " ORDER BY rowid"));
  }
}

TEST(RenameAfterHash, IsTheFingerprintWithoutLinesAndCoversLinesAfterANul) {
  // FNV-1a written out here, apart from the program's own.
  auto fnv = [](std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return std::string(out);
  };
  EXPECT_EQ(rename_after_hash("张三", std::nullopt), fnv("4\n张三"));
  EXPECT_EQ(rename_after_hash("张三", std::nullopt), text::text_fingerprint("张三"));
  EXPECT_EQ(rename_after_hash("张三", std::string("[]")), fnv(std::string("4\n张三\0[]", 11)));
  EXPECT_NE(rename_after_hash("张三", std::string("")), rename_after_hash("张三", std::nullopt));
}

// The analysis of a main-draft chapter follows the rename and its undo
// exactly: the baseline moves to each new text, an observation's byte
// position shifts by the longer name and back.
TEST_F(RenameBook, AnalysisDataFollowsTheRenameAndItsUndo) {
  const std::string old_text = "张三来了，张三走了";
  chapter(1, 1, old_text);
  auto r = db::execute(
      conn, "INSERT INTO ai_chapters(chapter_id,text_hash,source_text) VALUES (1,?1,?2);",
      text::text_fingerprint(old_text), old_text);
  ASSERT_TRUE(r) << r.error().debug();
  exec(
      "INSERT INTO ai_observations(id,name,kind,field,target,value,chapter_id,quote,source_start)"
      " VALUES (1,'张三','person','关系','李四','朋友',1,'张三走了',21)");
  const auto state = [&] {
    return one(
        "SELECT a.text_hash = o.h, b.source_start FROM ai_chapters a, ai_observations b, "
        "(SELECT '" +
        text::text_fingerprint(content(1)) + "' AS h) o");
  };
  auto applied = committed([&] {
    return apply_rename(conn, 1, "张三", "张三丰", std::vector<RenamePick>{{1, 0}, {1, 5}});
  });
  ASSERT_TRUE(applied) << applied.error().debug();
  EXPECT_EQ(content(1), "张三丰来了，张三丰走了");
  EXPECT_EQ(state(), "1|27");
  auto undone = committed([&] { return undo_rename(conn, applied->undo); });
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(content(1), old_text);
  EXPECT_EQ(state(), "1|21");
}

// A rename and its undo through more chapters than are read at once, some
// with analysis data on their text and some with none, in two drafts: the
// mention rows are those of a whole rebuild, every stored status is the one
// a fresh reckoning gives, and each chapter keeps its newest five snapshots.
TEST_F(RenameBook, ThroughManyChaptersLeavesWhatAWholeRebuildAndAFreshStatusGive) {
  constexpr int kChapters = 600;
  std::vector<RenamePick> picks;
  for (int id = 1; id <= kChapters; ++id) {
    const std::int64_t draft = id % 7 == 0 ? 2 : 1;
    // 张三 at 0 and at 5; 张三丰 (card 2) after it in every third.
    chapter(id, draft, id % 3 == 0 ? "张三来了，张三丰走了" : "张三来了，张三走了", id);
    picks.push_back({id, 0});
    if (id % 3 != 0) picks.push_back({id, 5});
  }
  exec(
      "UPDATE chapters SET change_status = 'modified' WHERE id % 5 = 0;"
      "INSERT INTO ai_chapters (chapter_id, text_hash, source_text)"
      " SELECT id, 'stale', content FROM chapters WHERE id % 11 = 0;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)"
      " INSERT INTO snapshots (chapter_id, content, reason)"
      " SELECT c.id, 'old', 'rename' FROM chapters c, n WHERE c.id % 13 = 0;"
      "INSERT INTO snapshots (chapter_id, content, reason) VALUES (13, 'auto', 'auto');");
  ASSERT_TRUE(committed([&] { return mentions::rebuild_mention_index(conn); }));
  exec("UPDATE entities SET name = '李四' WHERE id = 1");

  const std::string rows =
      "SELECT entity_id, chapter_id, start_offset, end_offset FROM mentions "
      "ORDER BY chapter_id, start_offset, entity_id";
  const auto rebuilt = [&] {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    EXPECT_TRUE(mentions::rebuild_mention_index(conn));
    auto out = testing::rows_of(conn, rows);
    tx->rollback();
    return out;
  };
  const auto statuses_hold = [&] {
    // A chapter of another draft keeps the status it had.
    EXPECT_EQ(one("SELECT group_concat(DISTINCT change_status) FROM chapters WHERE draft_id = 2 "
                  "AND id % 5 = 0"),
              "modified");
    const auto stored = testing::rows_of(
        conn, "SELECT id, change_status FROM chapters WHERE draft_id = 1 ORDER BY id");
    std::vector<std::string> fresh;
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    for (int id = 1; id <= kChapters; ++id) {
      if (id % 7 == 0) continue;
      auto status = ai::refresh_change_status(conn, id);
      EXPECT_TRUE(status);
      fresh.push_back(std::to_string(id) + "|" +
                      std::string(status ? ai::change_status_text(*status) : "?"));
    }
    tx->rollback();
    EXPECT_EQ(stored, fresh);
  };

  auto applied = committed([&] { return apply_rename(conn, 1, "张三", "李四", picks); });
  ASSERT_TRUE(applied) << applied.error().debug();
  EXPECT_EQ(applied->chapters, static_cast<std::uint64_t>(kChapters));
  EXPECT_EQ(applied->replaced, picks.size());
  EXPECT_EQ(content(3), "李四来了，张三丰走了");
  EXPECT_EQ(content(599), "李四来了，李四走了");
  EXPECT_EQ(one("SELECT count(*) FROM chapters WHERE content LIKE '%张三来%'"), "0");
  const auto after_apply = testing::rows_of(conn, rows);
  EXPECT_EQ(after_apply, rebuilt());
  EXPECT_EQ(one("SELECT count(*) FROM mentions WHERE entity_id = 1"), std::to_string(picks.size()));
  statuses_hold();
  std::string five;
  for (int id = 13; id <= kChapters; id += 13)
    five += (five.empty() ? "" : ",") + std::to_string(id) + ":5";
  EXPECT_EQ(
      one("SELECT group_concat(chapter_id || ':' || n) FROM (SELECT chapter_id, count(*) AS n "
          "FROM snapshots WHERE reason = 'rename' GROUP BY chapter_id HAVING n != 1 "
          "ORDER BY chapter_id)"),
      five);
  EXPECT_EQ(one("SELECT count(DISTINCT chapter_id) FROM snapshots WHERE reason = 'rename'"),
            std::to_string(kChapters));
  EXPECT_EQ(one("SELECT count(*) FROM snapshots WHERE reason = 'auto'"), "1");
  // The newest of each kept: the one this rename wrote.
  for (const auto& entry : applied->undo.chapters) {
    if (entry.chapter_id % 13 != 0) continue;
    EXPECT_EQ(one("SELECT max(id) FROM snapshots WHERE reason = 'rename' AND chapter_id = " +
                  std::to_string(entry.chapter_id)),
              std::to_string(entry.snapshot_id));
  }

  auto undone = committed([&] { return undo_rename(conn, applied->undo); });
  ASSERT_TRUE(undone) << undone.error().debug();
  EXPECT_EQ(undone->restored, static_cast<std::uint64_t>(kChapters));
  EXPECT_TRUE(undone->skipped.empty());
  EXPECT_EQ(content(3), "张三来了，张三丰走了");
  EXPECT_EQ(content(599), "张三来了，张三走了");
  EXPECT_EQ(testing::rows_of(conn, rows), rebuilt());
  statuses_hold();
}

// What the row held before decides only which columns are written: each
// chapter ends with its new text and word count and, in the main draft, the
// status "new", whether its count and status were already so or not.
TEST_F(RenameBook, PlainChapterWritesLeaveTheSameRowsWhateverTheyHeldBefore) {
  struct Row {
    std::int64_t id, draft;
    const char* status;
    std::int64_t words_before, words;
    const char* want_status;
  };
  const Row rows[] = {
      {1, 1, "new", 4, 4, "new"},       // nothing but the text changes
      {2, 1, "new", 4, 6, "new"},       // the count changes
      {3, 1, "clean", 4, 4, "new"},     // the status changes
      {4, 1, "modified", 9, 2, "new"},  // both change
      {5, 2, "clean", 4, 4, "clean"},   // another draft keeps its status
      {6, 2, "modified", 3, 7, "modified"},
  };
  std::vector<std::string> texts;
  std::vector<PlainChapterWrite> writes;
  for (const auto& r : rows) texts.push_back("新文" + std::to_string(r.id));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    chapter(r.id, r.draft, "旧文");
    exec("UPDATE chapters SET change_status = '" + std::string(r.status) +
         "', word_count = " + std::to_string(r.words_before) +
         ", updated_at = '2000-01-01T00:00:00Z' WHERE id = " + std::to_string(r.id));
    writes.push_back({r.id, r.draft == 1, texts[i], r.words, r.words_before,
                      std::string_view(r.status) == "new"});
  }
  ASSERT_TRUE(committed([&] { return store_plain_renamed_chapters(conn, writes); }));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    const auto where = " FROM chapters WHERE id = " + std::to_string(r.id);
    EXPECT_EQ(one("SELECT content" + where), texts[i]) << r.id;
    EXPECT_EQ(one("SELECT word_count" + where), std::to_string(r.words)) << r.id;
    EXPECT_EQ(one("SELECT change_status" + where), r.want_status) << r.id;
    EXPECT_NE(one("SELECT updated_at" + where), "2000-01-01T00:00:00Z") << r.id;
  }
}

class RenameUndoBook : public RenameBook {
 protected:
  RenameUndo undo;
  void SetUp() override {
    RenameBook::SetUp();
    chapter(1, 1, "张三来了，张三走了");
    chapter(2, 1, "又见张三", 1);
    chapter(3, 2, "张三：好。");
    exec("UPDATE chapters SET script_lines = '[\"a\"]' WHERE id = 3");
    // As the card save leaves it: the card carries the new name already.
    exec("UPDATE entities SET name = '李四' WHERE id = 1");
    auto r = committed([&] {
      return apply_rename(conn, 1, "张三", "李四",
                          std::vector<RenamePick>{{1, 0}, {1, 5}, {2, 2}, {3, 0}});
    });
    ASSERT_TRUE(r) << r.error().debug();
    undo = r->undo;
  }
  // The same places renamed once more, as the card stands now.
  RenameUndo rename_again() {
    auto r = committed([&] {
      return apply_rename(conn, 1, "张三", "李四",
                          std::vector<RenamePick>{{1, 0}, {1, 5}, {2, 2}, {3, 0}});
    });
    EXPECT_TRUE(r) << (r ? "" : r.error().debug());
    return r ? r->undo : RenameUndo{};
  }
  RenameUndoResult run(const RenameUndo& record) {
    auto r = committed([&] { return undo_rename(conn, record); });
    EXPECT_TRUE(r) << (r ? "" : r.error().debug());
    return r ? *r : RenameUndoResult{};
  }
};

TEST_F(RenameUndoBook, PutsEveryUnchangedChapterAndTheNameBack) {
  EXPECT_EQ(run(undo), (RenameUndoResult{3, {}, true}));
  EXPECT_EQ(content(1), "张三来了，张三走了");
  EXPECT_EQ(content(2), "又见张三");
  EXPECT_EQ(content(3), "张三：好。");
  EXPECT_EQ(one("SELECT script_lines FROM chapters WHERE id = 3"), "[\"a\"]");
  EXPECT_EQ(one("SELECT name FROM entities WHERE id = 1"), "张三");
  EXPECT_EQ(one("SELECT group_concat(chapter_id || ':' || start_offset) FROM (SELECT * FROM "
                "mentions WHERE entity_id = 1 ORDER BY chapter_id, start_offset)"),
            "1:0,1:5,2:2,3:0");
  // A second time the card is no longer as the rename left it: the record is
  // refused before anything is written.
  auto again = undo_rename(conn, undo);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "设定在改名之后又有改动，无法撤销这次改名");
  EXPECT_EQ(content(1), "张三来了，张三走了");
  EXPECT_EQ(one("SELECT name FROM entities WHERE id = 1"), "张三");
}

// Giving the name back re-indexes only chapters that hold one of the card's
// strings; the rows must still be the ones a whole rebuild writes.
TEST_F(RenameUndoBook, RowsAfterTheNameComesBackAreThoseOfAWholeRebuild) {
  chapter(4, 1, "李四和张三丰", 2);
  chapter(5, 1, "张三路上无人", 3);
  chapter(6, 1, "无关的一章", 4);
  ASSERT_TRUE(committed([&] { return mentions::rebuild_mention_index(conn); }));
  const std::string all =
      "SELECT group_concat(entity_id || '@' || chapter_id || ':' || start_offset || '-' || "
      "end_offset) FROM (SELECT * FROM mentions ORDER BY chapter_id, start_offset)";
  ASSERT_EQ(one(all), "1@1:0-2,1@1:5-7,1@2:2-4,1@3:0-2,1@4:0-2,2@4:3-6");
  EXPECT_EQ(run(undo), (RenameUndoResult{3, {}, true}));
  const std::string mended = one(all);
  ASSERT_TRUE(committed([&] { return mentions::rebuild_mention_index(conn); }));
  EXPECT_EQ(mended, one(all));
  EXPECT_EQ(mended, "1@1:0-2,1@1:5-7,1@2:2-4,1@3:0-2,2@4:3-6");
}

TEST_F(RenameUndoBook, LeavesChaptersChangedSinceAndReportsThem) {
  exec(
      "UPDATE chapters SET content = content || '。' WHERE id = 1;"
      "UPDATE chapters SET script_lines = '[\"d\"]' WHERE id = 3;"
      "UPDATE chapters SET deleted_at = 'x' WHERE id = 2;");
  auto record = undo;
  record.chapters.push_back({99, 1, "0000000000000000", {}});  // a chapter that is gone
  EXPECT_EQ(run(record), (RenameUndoResult{1, {"第1章", "第3章"}, true}));
  EXPECT_EQ(content(1), "李四来了，李四走了。");
  EXPECT_EQ(content(2), "又见张三");  // in the trash, unchanged: restored
  EXPECT_EQ(content(3), "李四：好。");
}

TEST_F(RenameUndoBook, TrustsNoSnapshotButTheRenamesOwnOfThatChapter) {
  auto record = undo;
  exec("INSERT INTO snapshots (id, chapter_id, content, reason) VALUES (50, 1, '别的字', 'auto')");
  record.chapters[0].snapshot_id = 50;
  record.chapters[1].snapshot_id = undo.chapters[0].snapshot_id;  // chapter 1's, not 2's
  EXPECT_EQ(run(record), (RenameUndoResult{1, {"第1章", "第2章"}, true}));
  EXPECT_EQ(content(1), "李四来了，李四走了");
  EXPECT_EQ(content(2), "又见李四");
}

TEST_F(RenameUndoBook, RechecksTheNamesOfTheRecord) {
  for (const auto& [from, to, text] :
       {std::tuple{"李四", "李四", "新旧叫法是一样的"},
        std::tuple{"张三", "李\n四", "名字不能包含换行"}, std::tuple{"", "李四", "名字不能为空"}}) {
    auto record = undo;
    record.from = from;
    record.to = to;
    auto r = undo_rename(conn, record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text);
  }
  EXPECT_EQ(content(1), "李四来了，李四走了");
}

TEST_F(RenameUndoBook, TurnsAnAliasBackOnlyWhileItIsStillTheNewOne) {
  run(undo);
  // The rename changed an alias: the card's name was never the new one.
  exec(
      "UPDATE entities SET name = '张大' WHERE id = 1;"
      "INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '李四');");
  EXPECT_EQ(run(rename_again()), (RenameUndoResult{3, {}, true}));
  EXPECT_EQ(testing::rows_of(conn, "SELECT alias FROM entity_aliases WHERE entity_id = 1"),
            (std::vector<std::string>{"张三"}));
  // The old name is an alias beside the new one: only the texts come back.
  exec("INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '李四')");
  EXPECT_EQ(run(rename_again()), (RenameUndoResult{3, {}, false}));
  EXPECT_EQ(testing::rows_of(conn, "SELECT alias FROM entity_aliases WHERE entity_id = 1"),
            (std::vector<std::string>{"张三", "李四"}));
  // A card deleted since keeps its name; the chapters still come back.
  auto record = rename_again();
  exec("UPDATE entities SET deleted_at = 'x' WHERE id = 1");
  EXPECT_EQ(run(record), (RenameUndoResult{3, {}, false}));
  EXPECT_EQ(content(1), "张三来了，张三走了");
}

}  // namespace
}  // namespace quillstead::rename

namespace quillstead::rename {
namespace {

// Matching only the runs of pattern characters around the old name must find
// what one pass of the matcher over the whole text finds.
TEST(RenameMatcherRuns, FindWhatAWholeTextPassFinds) {
  const std::vector<mentions::MentionEntity> cards = {
      {{"张三"}, {"张三路"}, 1}, {{"甲乙"}, {}, 2}, {{"乙丙张"}, {}, 3}, {{"三丰"}, {}, 4}};
  const RenameMatcher matcher(cards);
  const auto whole = [&](std::string_view text) {
    std::vector<std::size_t> out;
    for (const auto& h : mentions::match_mentions_core(matcher.matcher(), text))
      if (h.entity_id == 1 && text.substr(h.start, h.end - h.start) == "张三")
        out.push_back(h.start);
    return out;
  };
  const char* texts[] = {
      "甲乙丙张三",  // the earlier name wins, the one over 张 falls, 张三 stays
      "乙丙张三",    // 乙丙张 covers 张
      "丁甲乙丙张三。乙丙张三",
      "张三丰张三路张三",  // 三丰 of another card after 张三, an exclude, a plain hit
      "😀张三\n张三张三",
      "张三",
      "没有",
  };
  for (const char* t : texts) {
    std::vector<std::size_t> got;
    for (const auto& o : matcher.occurrences(1, t, "张三")) got.push_back(o.byte);
    EXPECT_EQ(got, whole(t)) << t;
  }
  const auto emoji = matcher.occurrences(1, "😀张三\n张三", "张三");
  ASSERT_EQ(emoji.size(), 2u);
  EXPECT_EQ(emoji[0].character, 1u);
  EXPECT_EQ(emoji[1].character, 4u);
}

}  // namespace
}  // namespace quillstead::rename
