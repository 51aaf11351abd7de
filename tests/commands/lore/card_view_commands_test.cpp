// The card appearance list and a card's fields in one draft, through the
// whole application on a real book: what each answer lists and in which
// order, and the refusals of the book check.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "mentions/mentions.h"
#include "overview/entity_appearances.h"
#include "script/script_line.h"
#include "support/book_commands.h"
#include "support/plain_mentions.h"

namespace quillstead::commands {
namespace {

using json::Json;

// The tests put rows into the book file behind the application's back and then ask for the
// answers. Appearances are read from the mentions table, so a test that writes chapters must call
// reindex() before it reads them.
class CardViews : public testing::BookCommandsTest {
 protected:
  // Chapters written straight into the file; the index then rebuilt by the
  // real code, as any change of the cards does.
  void reindex() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    // The rebuild runs in one transaction that takes the write lock at once, so no reader sees a
    // half-filled index. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(c->exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(mentions::rebuild_mention_index(*c));
    ASSERT_TRUE(c->exec("COMMIT"));
  }
  // Runs one or more statements on a connection of its own, closed on return. A test that holds
  // another connection open therefore sees the change as made by someone else.
  void write(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto r = c->exec(sql);
    ASSERT_TRUE(r) << r.error().data();
  }
  // For calls expected to succeed. A refusal is reported with its text and still returned, so the
  // checks that follow run on the refusal value.
  Json ok(const std::string& cmd, Json extra) {
    auto a = call(cmd, std::move(extra));
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return a.value;
  }
};

TEST_F(CardViews, AppearancesListEveryLiveChapterOnceInReadingOrder) {
  const auto lin = create("person", "林远");
  const auto quiet = create("person", "苏晚");
  // Forty characters on the left and eighty on the right are more than a quote keeps on either
  // side, so chapter 12 is cut at both ends.
  const std::string far(40, 'x');
  write(
      "DELETE FROM chapters; DELETE FROM volumes;"
      "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1);"
      "INSERT INTO volumes(id,title,sort,draft_id) VALUES (1,'卷一',0,1);"
      // Ordinal: the chapter in a volume first, the loose one after it.
      "INSERT INTO chapters(id,volume_id,title,sort,content,draft_id) VALUES "
      "(10,NULL,'尾声',0,'林远',1),"
      "(11,1,'开篇',5,'😀林远林远林远林远林远',1),"
      "(12,1,'长段',6,'" +
      far + "林远" + far + far +
      "',1),"
      "(13,1,'弃稿',7,'林远',1);"
      "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=13;"
      "INSERT INTO chapters(id,volume_id,title,sort,content,draft_id,script_lines) VALUES "
      "(20,NULL,'第一集',0,'内景 客栈\n店小二\n外景 林远家门口\n林远来了',2,"
      "'[\"h\",\"a\",\"h\",\"a\"]'),"
      "(21,NULL,'第二集',1,'林远\n内景 客栈',2,'[\"a\",\"h\"]')");
  reindex();

  // A card that is named nowhere gets an empty list, not a refusal.
  EXPECT_EQ(ok("entity_appearances", {{"entityId", quiet}}), Json::array());
  const auto all = ok("entity_appearances", {{"entityId", lin}});
  // Chapters 11, 12 and 10 of the first draft, then 20 and 21 of the script. Chapter 13 names the
  // card too but is deleted.
  ASSERT_EQ(all.size(), 5u) << all.dump();
  const std::string tail(56, 'x');
  // Offsets are in UTF-16 units: the emoji before the name takes two, so the name runs from 2 to
  // 4. The entry stands for the first of five mentions, and the short line is quoted whole,
  // without ellipses.
  EXPECT_EQ(all[0], Json({{"chapterId", 11},
                          {"start", 2},
                          {"end", 4},
                          {"title", "开篇"},
                          {"draftId", 1},
                          {"draftTitle", "小说"},
                          {"ordinal", 1},
                          {"scene", nullptr},
                          {"count", 5},
                          {"quote", "😀林远林远林远林远林远"}}));
  // The quote keeps 32 characters before the name and 56 after it, with an ellipsis on each side
  // where text was left out.
  EXPECT_EQ(all[1]["quote"], "…" + std::string(32, 'x') + "林远" + tail + "…");
  EXPECT_EQ(all[1]["start"], 40);
  EXPECT_EQ(all[2]["chapterId"], 10);
  // The loose chapter comes third although its sort of 0 is below the 5 and 6 of the chapters in
  // the volume.
  EXPECT_EQ(all[2]["ordinal"], 3);
  EXPECT_EQ(all[3]["chapterId"], 20);
  EXPECT_EQ(all[3]["draftTitle"], "剧本");
  // The first mention stands in the third line, which is itself the second heading. A heading
  // counts towards the scene of its own line.
  EXPECT_EQ(all[3]["scene"], 2);
  EXPECT_EQ(all[3]["ordinal"], 1);
  EXPECT_EQ(all[4]["chapterId"], 21);
  // Here the name comes before the first heading, so there is no scene yet.
  EXPECT_TRUE(all[4]["scene"].is_null());

  const auto script = ok("entity_appearances", {{"entityId", lin}, {"draftId", 2}});
  ASSERT_EQ(script.size(), 2u);
  // Ordinals start again in each draft, so narrowing the list to one draft leaves its entries
  // unchanged.
  EXPECT_EQ(script[0], all[3]);
  // An explicit null asks for all drafts, just as leaving the key out does.
  EXPECT_EQ(ok("entity_appearances", {{"entityId", lin}, {"draftId", nullptr}}), all);
}

using Listed = std::tuple<std::int64_t, std::string, std::int64_t, std::string, std::int64_t,
                          std::int64_t, std::int64_t, std::int64_t>;

// The list as it was first read, ordinals by a window over the whole book:
// what the faster read must answer, entry for entry. Offsets in characters,
// which the texts below keep equal to UTF-16 units.
std::vector<Listed> listed_by_window(db::Connection& conn, std::int64_t entity,
                                     std::optional<std::int64_t> draft) {
  // The ordinals are given to the live chapters before the mentions are joined, so a chapter that
  // does not name the card still takes its number. v.id IS NULL is 0 for a chapter in a volume and
  // 1 for a loose one, which puts the loose ones last. The last join matches on the first start
  // offset alone, so two rows at that offset give two entries.
  auto rows = db::query_all(
      conn,
      "WITH occurrences AS ( SELECT chapter_id, MIN(start_offset) AS first, COUNT(*) AS total "
      "FROM mentions WHERE entity_id = ?1 GROUP BY chapter_id ), "
      "ordered AS ( SELECT c.id, ROW_NUMBER() OVER ( PARTITION BY c.draft_id "
      "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id ) AS ordinal "
      "FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
      "WHERE ?2 IS NULL OR c.draft_id = ?2 ) "
      "SELECT c.id, c.title, d.id, d.title, ordered.ordinal, "
      "m.start_offset, m.end_offset, occurrences.total "
      "FROM occurrences JOIN live_chapters c ON c.id = occurrences.chapter_id "
      "JOIN ordered ON ordered.id = c.id JOIN drafts d ON d.id = c.draft_id "
      "JOIN mentions m ON m.entity_id = ?1 AND m.chapter_id = c.id "
      "AND m.start_offset = occurrences.first "
      "ORDER BY d.sort, d.id, ordered.ordinal",
      [](const db::Statement& r) {
        return Listed{r.int64(0), r.text(1),  r.int64(2), r.text(3),
                      r.int64(4), r.int64(5), r.int64(6), r.int64(7)};
      },
      entity, draft);
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<Listed>{};
}

TEST_F(CardViews, AppearancesAnswerAsAWindowOverTheBookWould) {
  const auto lin = create("person", "林远");
  const auto su = create("person", "苏晚");
  const auto quiet = create("person", "无名");
  // In draft 1 the volumes read 2, 3, 1, and then come the loose chapters. That gives 11, 12, 13,
  // 10, 17, 15, 14 as ordinals 1 to 7: chapter 15 counts as loose and precedes 14 by its sort of
  // -5, and the deleted 16 takes no number.
  write(
      "DELETE FROM chapters; DELETE FROM volumes;"
      // Drafts read in (sort, id), not by id; one is deleted.
      "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'novel','外传',-1),(3,'novel','番外',-1);"
      "INSERT INTO drafts(id,kind,title,sort,deleted_at) VALUES (4,'novel','弃稿',0,'x');"
      "INSERT INTO volumes(id,title,sort,draft_id) VALUES (1,'卷一',2,1),(2,'卷二',1,1),"
      "(3,'卷三',1,1),(4,'外卷',0,2);"
      "INSERT INTO chapters(id,volume_id,title,sort,content,draft_id,deleted_at) VALUES "
      "(10,1,'甲',0,'林远苏晚',1,NULL),"
      "(11,2,'乙',3,'山林远',1,NULL),"
      "(12,2,'丙',3,'苏晚林远',1,NULL),"  // the same sort: by id
      "(13,3,'丁',0,'林远',1,NULL),"      // volumes of one sort: by id
      "(14,NULL,'戊',0,'林远林远',1,NULL),"
      "(15,99,'己',-5,'林远',1,NULL),"  // a volume that is not there reads as none
      "(16,1,'庚',1,'林远',1,'x'),"     // deleted, yet counted in no ordinal
      "(17,1,'辛',1,'风',1,NULL),"      // names no card, yet takes its place
      "(20,4,'外一',0,'苏晚',2,NULL),"
      "(21,NULL,'外二',0,'林远',2,NULL),"
      "(30,NULL,'番一',0,'林远',3,NULL),"
      "(40,NULL,'弃一',0,'林远苏晚',4,NULL)");
  reindex();
  // Two rows at one start, and rows of a chapter that is not there, as an
  // index written elsewhere might hold them.
  write(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO mentions(entity_id,chapter_id,start_offset,end_offset) VALUES "
      "(" +
      std::to_string(lin) + ",11,1,2),(" + std::to_string(lin) + ",999,0,2)");

  // Chapter 11 now has rows from 1 to 3 and from 1 to 2, so it is listed twice, each time with a
  // count of 2. The row for chapter 999 finds no live chapter to join and drops out.
  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  // No value means all drafts. Draft 4 is deleted and 77 does not exist; for these, too, both
  // reads have to agree.
  const std::optional<std::int64_t> drafts[] = {std::nullopt, 1, 2, 3, 4, 77};
  for (const auto card : {lin, su, quiet}) {
    for (const auto draft : drafts) {
      auto list = overview::load_entity_appearances(*c, card, draft);
      ASSERT_TRUE(list);
      std::vector<Listed> got;
      // Quote and scene are left out here, as the window query does not work them out.
      for (const auto& a : *list)
        got.emplace_back(a.chapter_id, a.title, a.draft_id, a.draft_title, a.ordinal,
                         static_cast<std::int64_t>(a.start), static_cast<std::int64_t>(a.end),
                         a.count);
      EXPECT_EQ(got, listed_by_window(*c, card, draft))
          << "card " << card << " draft " << draft.value_or(0);
    }
  }
  // The fixed size keeps the comparison above from passing on two lists that are both empty or
  // both short.
  auto all = overview::load_entity_appearances(*c, lin, std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 9u) << "seven in the novel, chapter 11 twice, one in each other draft";
}

// Ordinals follow every change of the reading order, made on the reading
// connection (committed, or open and then rolled back) or on another one,
// however often the same card is read in between.
TEST_F(CardViews, AppearancesFollowTheReadingOrderAsItChanges) {
  const auto lin = create("person", "林远");
  // The reading order is 10, 11, 12, 13, 14. Chapters 11 and 13 do not name the card, so the
  // listed ordinals have gaps that show when something unlisted moves or goes.
  write(
      "DELETE FROM chapters; DELETE FROM volumes;"
      "INSERT INTO volumes(id,title,sort,draft_id) VALUES (1,'卷一',0,1),(2,'卷二',1,1);"
      "INSERT INTO chapters(id,volume_id,title,sort,content,draft_id) VALUES "
      "(10,1,'甲',0,'林远',1),(11,1,'乙',1,'风',1),(12,2,'丙',0,'林远',1),"
      "(13,2,'丁',1,'雨',1),(14,NULL,'戊',0,'林远',1)");
  reindex();
  // The same connection serves every read below, so anything kept from one read to the next would
  // have to notice each change.
  auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(c);
  // Checks the list against the window query at every step and returns it, so that the caller can
  // also compare it with numbers worked out by hand.
  const auto ordinals = [&] {
    auto list = overview::load_entity_appearances(*c, lin, std::nullopt);
    EXPECT_TRUE(list);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    // A failed load is replaced by an empty list, so it is reported above and not dereferenced.
    for (const auto& a : list ? *list : std::vector<overview::EntityAppearance>{})
      out.emplace_back(a.chapter_id, a.ordinal);
    std::vector<std::pair<std::int64_t, std::int64_t>> want;
    for (const auto& l : listed_by_window(*c, lin, std::nullopt))
      want.emplace_back(std::get<0>(l), std::get<4>(l));
    EXPECT_EQ(out, want);
    return out;
  };
  using Order = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(ordinals(), (Order{{10, 1}, {12, 3}, {14, 5}}));
  // Read again with nothing changed between, so that an answer drawn from an earlier read is
  // checked as well.
  EXPECT_EQ(ordinals(), (Order{{10, 1}, {12, 3}, {14, 5}}));
  // Volume 2 now comes first: 12, 13, 10, 11, 14.
  ASSERT_TRUE(c->exec("UPDATE volumes SET sort = -1 WHERE id = 2"));
  EXPECT_EQ(ordinals(), (Order{{12, 1}, {10, 3}, {14, 5}}));
  // This change comes from another connection. Chapter 13 names no card, yet its going moves 10
  // from 3 to 2 and 14 from 5 to 4.
  write("UPDATE chapters SET deleted_at = 'x' WHERE id = 13");
  EXPECT_EQ(ordinals(), (Order{{12, 1}, {10, 2}, {14, 4}}));
  ASSERT_TRUE(c->exec("BEGIN IMMEDIATE"));
  // Still uncommitted, but visible to the connection that made it. Chapter 14 goes to the front of
  // volume 2, so the order is 14, 12, 10, 11.
  ASSERT_TRUE(c->exec("UPDATE chapters SET volume_id = 2, sort = -1 WHERE id = 14"));
  EXPECT_EQ(ordinals(), (Order{{14, 1}, {12, 2}, {10, 3}}));
  // The rollback must bring the earlier ordinals back; numbers remembered from inside the
  // transaction would now be wrong.
  ASSERT_TRUE(c->exec("ROLLBACK"));
  EXPECT_EQ(ordinals(), (Order{{12, 1}, {10, 2}, {14, 4}}));
}

// Every entry as the one window query and the whole of each text give it:
// the span, quote and scene worked out over the text decoded in full.
std::vector<overview::EntityAppearance> appearances_the_plain_way(
    db::Connection& conn, std::int64_t entity, std::optional<std::int64_t> draft) {
  // The same ordering as in listed_by_window, with the content and the script lines added, so that
  // each row brings all that its entry is worked out from.
  auto rows = db::query_all(
      conn,
      "WITH occurrences AS ( SELECT chapter_id, MIN(start_offset) AS first, COUNT(*) AS total "
      "FROM mentions WHERE entity_id = ?1 GROUP BY chapter_id ), "
      "ordered AS ( SELECT c.id, ROW_NUMBER() OVER ( PARTITION BY c.draft_id "
      "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id ) AS ordinal "
      "FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
      "WHERE ?2 IS NULL OR c.draft_id = ?2 ) "
      "SELECT c.id, c.title, d.id, d.title, ordered.ordinal, c.content, c.script_lines, "
      "m.start_offset, m.end_offset, occurrences.total "
      "FROM occurrences JOIN live_chapters c ON c.id = occurrences.chapter_id "
      "JOIN ordered ON ordered.id = c.id JOIN drafts d ON d.id = c.draft_id "
      "JOIN mentions m ON m.entity_id = ?1 AND m.chapter_id = c.id "
      "AND m.start_offset = occurrences.first "
      "ORDER BY d.sort, d.id, ordered.ordinal",
      [](const db::Statement& r) {
        const std::string content = r.text(5);
        const testing::PlainText plain(content);
        const auto start = static_cast<std::size_t>(r.int64(7));
        const auto end = static_cast<std::size_t>(r.int64(8));
        overview::EntityAppearance a;
        a.chapter_id = r.int64(0);
        a.title = r.text(1);
        a.draft_id = r.int64(2);
        a.draft_title = r.text(3);
        a.ordinal = r.int64(4);
        // The index counts characters and the entry UTF-16 units. A mention at character 9 with
        // three emoji before it starts at unit 12.
        const auto span = plain.span(start, end);
        a.start = span.start;
        a.end = span.end;
        // A chapter without stored script lines, as in the novels here, has no scene.
        if (const auto stored = r.optional_text(6)) {
          // Stored text that does not parse is handed on as an empty list, and sync_script_lines
          // then fits the lines to the content.
          auto parsed = script::parse_script_lines(*stored);
          const auto lines = script::sync_script_lines(
              content, parsed ? *parsed : std::vector<script::ScriptLine>{});
          std::int64_t headings = 0;
          // Counts the headings down to and including the line of the mention. The smaller of the
          // two sizes keeps the index inside the list when the mention's line lies beyond it.
          for (std::size_t i = 0; i < std::min(plain.line_of(start), lines.size()); ++i)
            headings += lines[i].k == script::LineKind::Heading;
          // Zero headings leaves the scene unset, since scenes are numbered from 1.
          if (headings > 0) a.scene = headings;
        }
        a.count = r.int64(9);
        a.quote = plain.quote(start, end);
        return a;
      },
      entity, draft);
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<overview::EntityAppearance>{};
}

TEST_F(CardViews, AppearancesQuoteAndPlaceEachMentionAsTheWholeTextDoes) {
  const auto lin = create("person", "林远");
  const auto su = create("person", "苏晚");
  // Used on both sides of the name in chapter 13, to make its line longer than a quote. The short
  // line before it must not get into the quote.
  const std::string forty(40, 'x');
  write(
      "DELETE FROM chapters; DELETE FROM volumes;"
      "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1);"
      "INSERT INTO drafts(id,kind,title,sort,deleted_at) VALUES (3,'novel','弃稿',2,'x');"
      "INSERT INTO volumes(id,title,sort,draft_id) VALUES (1,'卷一',0,1);"
      "INSERT INTO chapters(id,volume_id,title,sort,content,draft_id,deleted_at,script_lines) "
      "VALUES "
      "(10,1,'开头',0,'林远在开头，苏晚在后',1,NULL,NULL),"
      "(11,1,'表情',1,'😀😀风雨\n江湖😀 林远。苏晚😀林远',1,NULL,NULL),"
      "(12,1,'结尾',2,'一路向北，遇见苏晚和林远',1,NULL,NULL),"
      "(13,1,'长段',3,'前一行\n" +
      forty + "林远" + forty + forty + "林远\n苏晚" + forty +
      "',1,NULL,NULL),"
      "(14,1,'删去',4,'林远苏晚',1,'x',NULL),"
      "(15,NULL,'短',0,'短',1,NULL,NULL),"
      "(20,NULL,'第一集',0,'内景 客栈\n店小二\n外景 林远家\n林远来了\n内景 街\n苏晚',2,NULL,"
      "'[\"h\",\"a\",\"h\",\"a\",\"h\",\"a\"]'),"
      // Fewer stored lines than the text has, and lines that do not parse.
      "(21,NULL,'第二集',1,'内景 渡口\n等人\n外景 江边\n😀林远\n苏晚',2,NULL,'[\"h\",\"a\"]'),"
      "(22,NULL,'第三集',2,'外景 山\n林远苏晚',2,NULL,'not lines'),"
      "(30,NULL,'弃一',0,'林远苏晚',3,NULL,NULL)");
  reindex();
  // Two rows at one start, and rows past the end of a text, as a stale index
  // might hold them.
  const auto lin_text = std::to_string(lin);
  // In chapter 11 the first real mention runs from 9 to 11, so the row from 9 to 12 ties with it
  // and makes a second entry. Chapter 15 is a single character long, so both of its rows lie past
  // the end; the one at 7 is the first and is the one listed.
  write(
      "INSERT INTO mentions(entity_id,chapter_id,start_offset,end_offset) VALUES "
      "(" +
      lin_text + ",11,9,12),(" + lin_text + ",15,7,9),(" + lin_text + ",15,9,40)");

  auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(c);
  const std::optional<std::int64_t> drafts[] = {std::nullopt, 1, 2, 3};
  for (const auto card : {lin, su}) {
    for (const auto draft : drafts) {
      auto list = overview::load_entity_appearances(*c, card, draft);
      ASSERT_TRUE(list);
      // Compares whole entries, with span, quote and scene as well as the ordinals.
      EXPECT_EQ(*list, appearances_the_plain_way(*c, card, draft))
          << "card " << card << " draft " << draft.value_or(0);
    }
  }
  // The table holds what it is meant to: an emoji before, a cut line, scenes.
  auto all = overview::load_entity_appearances(*c, lin, std::nullopt);
  ASSERT_TRUE(all);
  // Chapters 10, 11 twice, 12, 13 and 15 of the novel, then 20, 21 and 22 of the script. The
  // indexes below rely on this order.
  ASSERT_EQ(all->size(), 9u);
  EXPECT_EQ((*all)[1].start, 12u) << "three emoji before the ninth character";
  EXPECT_EQ((*all)[2].chapter_id, 11) << "two rows at one start";
  EXPECT_EQ((*all)[4].quote, "…" + std::string(32, 'x') + "林远" + std::string(56, 'x') + "…");
  // Chapter 15: a span past the end of the text still gives an entry, but nothing to quote.
  EXPECT_EQ((*all)[5].quote, "");
  // Chapter 20 names the card first in its third line, the second heading.
  EXPECT_EQ((*all)[6].scene, 2);
}

TEST_F(CardViews, DraftFieldsReadOneDraftsChapters) {
  const auto lin = create("person", "林远");
  // The sort of the fields runs against the chapters on purpose: 掌门 has sort 1 but starts in
  // chapter 2, while 弟子 has sort 2 and starts in chapter 1.
  write(
      "DELETE FROM chapters;"
      "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1);"
      "INSERT INTO chapters(id,title,sort,draft_id) VALUES (1,'一',0,1),(2,'二',1,1),"
      "(3,'剧一',0,2);"
      "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter) VALUES "
      "(" +
      std::to_string(lin) +
      ",'身份','少年',0,NULL),"
      "(" +
      std::to_string(lin) +
      ",'身份','掌门',1,2),"
      "(" +
      std::to_string(lin) +
      ",'身份','弟子',2,1),"
      "(" +
      std::to_string(lin) + ",'身份','戏中人',3,3)");
  // The changes follow the reading order of the chapters, not the sort of the fields, and the
  // latest is the value from the last of those chapters. 少年 has no starting chapter and shows in
  // neither list; 戏中人 starts in a chapter of the other draft.
  const auto novel = ok("entity_draft_fields", {{"entityId", lin}, {"draftId", 1}});
  EXPECT_EQ(novel, Json::parse(R"({"latest":[{"key":"身份","value":"掌门","fromChapter":2,)"
                               R"("untilChapter":null,"fromTitle":"二"}],)"
                               R"("changes":[{"key":"身份","value":"弟子","fromChapter":1,)"
                               R"("untilChapter":null,"fromTitle":"一"},{"key":"身份",)"
                               R"("value":"掌门","fromChapter":2,"untilChapter":null,)"
                               R"("fromTitle":"二"}]})"));
  // Not the current draft, and a screenplay: its own chapter alone counts.
  const auto play = ok("entity_draft_fields", {{"entityId", lin}, {"draftId", 2}});
  ASSERT_EQ(play["latest"].size(), 1u);
  EXPECT_EQ(play["latest"][0]["value"], "戏中人");
  // One change in this draft, so it is also the latest value.
  EXPECT_EQ(play["changes"], play["latest"]);
}

TEST_F(CardViews, RefusalsAnswerTheirTexts) {
  const auto lin = create("person", "林远");
  write("INSERT INTO drafts(id,kind,title,sort,deleted_at) VALUES (3,'novel','旧稿',2,'x')");
  struct Case {
    std::string cmd;
    Json args;
    // The draft the caller takes to be open. The first two cases send 2 while draft 1 is open and
    // are stopped by that check; the last two send 1, pass it, and fail on the deleted draft and
    // the unknown card.
    std::int64_t active;
    std::string text;
  } cases[] = {
      {"entity_appearances",
       {{"entityId", lin}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"entity_draft_fields",
       {{"entityId", lin}, {"draftId", 1}},
       2,
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"entity_draft_fields",
       {{"entityId", lin}, {"draftId", 3}},
       1,
       "找不到这份稿，它可能已被删除"},
      {"entity_draft_fields",
       {{"entityId", lin + 50}, {"draftId", 1}},
       1,
       "找不到这个设定，它可能已被删除"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args, c.active);
    EXPECT_FALSE(a.ok) << c.cmd;
    EXPECT_EQ(a.value, c.text) << c.cmd;
  }
  // entity_appearances may go without draftId, but this command needs it.
  auto missing = call("entity_draft_fields", {{"entityId", lin}});
  EXPECT_FALSE(missing.ok);
}

}  // namespace
}  // namespace quillstead::commands
