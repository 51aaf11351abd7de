// The text search in the book through the command bridge: exact occurrences
// in book order with UTF-16 positions and excerpts, pages of 20, and the
// queries and offsets refused before the book is read; the same pages as one
// sorted query of every matching chapter gives, and a full page that stops
// reading the book.
#include "companion/text_search.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/book_commands.h"

namespace quillstead::companion::text_search_test {
namespace {

using json::Json;

// Each test starts from an empty book and fills it through chapter(). search() goes through the
// command and yields its JSON answer, and spots() reduces that answer to ids and ranges. The two
// tests at the end also call the search code directly.
class TextSearch : public quillstead::testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    // Rows left by the base set-up would add hits and shift offsets, so a test counts on its own
    // inserts alone.
    side("DELETE FROM chapters; DELETE FROM volumes");
  }
  // volume and deleted are spliced into the statement as SQL text, so a caller passes NULL, a bare
  // number or a literal with its own quotes, such as "'2024-01-01'". The other values are bound. A
  // failed ASSERT here leaves this helper but not the test that called it.
  void chapter(std::int64_t id, const std::string& title, const std::string& text,
               const std::string& volume = "NULL", int sort = 0, int draft = 1,
               const std::string& deleted = "NULL") {
    db::Connection c = std::move(*db::Connection::open(book, db::Connection::Mode::ReadWrite));
    auto st = c.prepare(
        "INSERT INTO chapters (id, title, sort, content, draft_id, volume_id, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, " +
        volume + ", " + deleted + ")");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, title).bind(3, sort).bind(4, text).bind(5, draft);
    ASSERT_TRUE(st->run());
  }
  // The offset is Json rather than an integer, so a test can hand back nextOffset as it came, or
  // send a value such as -1 that the command has to refuse.
  quillstead::testing::Answer search(const std::string& query, Json offset = 0) {
    return call("search_text", {{"query", query}, {"offset", offset}});
  }
  // chapter id:start-end of each hit.
  std::vector<std::string> spots(const Json& page) {
    std::vector<std::string> out;
    for (const auto& h : page["hits"])
      out.push_back(std::to_string(h["chapterId"].get<std::int64_t>()) + ":" +
                    std::to_string(h["start"].get<int>()) + "-" +
                    std::to_string(h["end"].get<int>()));
    return out;
  }
};

// After a hit the search goes on from its end: in "aaaa" the hit 0-2 is followed by 2-4, and 1-3
// is not reported.
TEST_F(TextSearch, FindsExactOccurrencesWithoutOverlapInUtf16Units) {
  chapter(1, "一", "aaaa");
  chapter(2, "二", "😀林照 Abc ｂ");
  auto a = search("aa");
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(spots(a.value), (std::vector<std::string>{"1:0-2", "1:2-4"}));
  EXPECT_EQ(a.value["nextOffset"], nullptr);

  // The space, tab and U+3000 around the query are stripped before matching. The hit starts at 2
  // because the emoji takes two UTF-16 units; counted in code points it would start at 1, in UTF-8
  // bytes at 4.
  auto name = search(" \t林\u3000");
  EXPECT_EQ(spots(name.value), (std::vector<std::string>{"2:2-3"}));
  EXPECT_EQ(name.value["hits"][0]["title"], "二");
  // Fewer than forty characters stand on either side, so the excerpt is the whole text.
  EXPECT_EQ(name.value["hits"][0]["excerpt"], "😀林照 Abc ｂ");
  // No folding of case or of full-width forms.
  EXPECT_EQ(search("abc").value["hits"], Json::array());
  EXPECT_EQ(search("b").value["hits"].size(), 1u);  // the half-width b of "Abc" only
}

// The text is 门, fifty x, 门 and ten 夜. The first hit has nothing before it and takes 40 of the 50
// x after it. The second takes the nearest 40 x before it and all ten characters that follow.
TEST_F(TextSearch, ExcerptsTakeFortyCharactersOnEitherSide) {
  const std::string before(50, 'x');
  std::string han;
  for (int i = 0; i < 10; ++i) han += "夜";
  chapter(1, "一", "门" + before + "门" + han);
  auto got = search("门");
  ASSERT_TRUE(got.ok) << got.value.dump();
  ASSERT_EQ(got.value["hits"].size(), 2u);
  EXPECT_EQ(got.value["hits"][0]["excerpt"], "门" + std::string(40, 'x'));
  EXPECT_EQ(got.value["hits"][1]["excerpt"], std::string(40, 'x') + "门" + han);
  EXPECT_EQ(got.value["hits"][1]["start"], 51);
}

// Volume 8 sorts before volume 7, so chapter 12 comes first although its own sort is higher than
// chapter 11's. Chapters without a volume row come after all the volumes. The total is 10 + 10 + 5
// + 5 = 30; the other draft and the deleted chapter give nothing.
TEST_F(TextSearch, PagesRunInBookOrderAndContinueMidChapter) {
  side("INSERT INTO volumes (id, title, sort) VALUES (7, '上卷', 2), (8, '下卷', 1)");
  chapter(10, "无卷", "星星星星星", "NULL", -5);
  chapter(11, "上卷一", "星星星星星星星星星星", "7", 1);
  chapter(12, "下卷一", "星星星星星星星星星星", "8", 9);
  chapter(13, "孤卷", "星星星星星", "99", -9);  // its volume row is gone
  chapter(14, "别稿", "星星星", "NULL", 0, 2);
  chapter(15, "已删", "星星星", "8", 0, 1, "'2024-01-01'");
  std::vector<std::string> all;
  Json offset = 0;
  // Thirty hits need two pages. The bound of three ends the loop even if nextOffset never turns
  // null.
  for (int page = 0; page < 3 && !offset.is_null(); ++page) {
    auto got = search("星", offset);
    ASSERT_TRUE(got.ok) << got.value.dump();
    auto s = spots(got.value);
    all.insert(all.end(), s.begin(), s.end());
    offset = got.value["nextOffset"];
    if (page == 0) {
      EXPECT_EQ(offset, 20);
    }
  }
  EXPECT_TRUE(offset.is_null());
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all[0], "12:0-1");
  // Index 10 is the first hit after chapter 12's ten, and index 20 the first of the second page.
  EXPECT_EQ(all[10], "11:0-1");
  EXPECT_EQ(all[20], "13:0-1");  // sort -9 before -5 among the chapters without a volume row
  EXPECT_EQ(all[25], "10:0-1");
  // An offset equal to the number of hits is answered with an empty page, not an error.
  EXPECT_EQ(search("星", 30).value, Json({{"hits", Json::array()}, {"nextOffset", nullptr}}));
}

// A page of twenty hits doesn't by itself mean that more follow. Of 25 hits, offset 5 leaves
// exactly 20 and nextOffset is null; offset 4 leaves 21, so the next page starts at 4 + 20 = 24.
TEST_F(TextSearch, ExactlyTwentyLeftIsTheLastPage) {
  chapter(1, "一", std::string(25, 'q'));
  auto got = search("q", 5);
  EXPECT_EQ(got.value["hits"].size(), 20u);
  EXPECT_EQ(got.value["nextOffset"], nullptr);
  EXPECT_EQ(search("q", 4).value["nextOffset"], 24);
}

// The query limit counts characters, not bytes: eighty 字 take 240 bytes in UTF-8 and are still
// accepted. One more is refused.
TEST_F(TextSearch, BadQueriesAndOffsetsAreRefusedBeforeTheBook) {
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "字";
  chapter(1, "一", eighty);
  EXPECT_EQ(search(eighty).value["hits"].size(), 1u);
  // 100000 is the largest offset accepted. There are only eighty hits, so this page is empty and
  // still a success.
  EXPECT_TRUE(search("字", 100000).ok);
  const std::string refusal = "请输入 1 至 80 字的搜索词";
  struct Case {
    const char* what;
    std::string query;
    Json offset;
  };
  // The blank query holds only characters that trimming removes, so it counts as having no
  // characters. All three cases share one refusal text.
  const Case cases[] = {{"blank", " \t\u3000 ", 0},
                        {"81 characters", eighty + "字", 0},
                        {"offset past 100000", "字", 100001}};
  for (const auto& c : cases) EXPECT_EQ(search(c.query, c.offset).value, refusal) << c.what;
  // The query and offset are good here. The refusal comes from the 2 passed as the third argument
  // of call().
  EXPECT_EQ(call("search_text", {{"query", "字"}, {"offset", 0}}, 2).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  // A negative offset fails while the arguments are decoded as an unsigned number, so its message
  // differs from the one for an offset that is too large.
  EXPECT_EQ(search("字", -1).value,
            "invalid args `offset` for command `search_text`: invalid value: integer `-1`, "
            "expected u64");
}

// The pages as the single statement of the texts in book order gives them,
// each walked in turn.
Json pages_by_one_query(const std::filesystem::path& book, const std::string& query,
                        std::uint64_t offset) {
  auto c = std::move(*db::Connection::open(book, db::Connection::Mode::ReadOnly));
  // "v.id IS NULL" is 0 for a chapter whose volume row exists and 1 otherwise, which puts chapters
  // with no volume, or with one that is gone, at the end. The ids break ties between equal sorts,
  // so the order is total and offsets mean the same from page to page.
  auto st = c.prepare(
      "SELECT c.id, c.title, c.content FROM live_chapters c "
      "LEFT JOIN volumes v ON v.id = c.volume_id "
      "WHERE c.draft_id = ?1 AND instr(c.content, ?2) > 0 "
      "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id");
  EXPECT_TRUE(st);
  st->bind(1, std::int64_t{1}).bind(2, query);
  // One walk is handed to search_chapter for every row, so the hits skipped and collected carry
  // over from chapter to chapter.
  SearchWalk walk{query, offset, {}, false};
  // A failed step is treated like the end of the rows.
  while (st->step().value_or(false) && !walk.full)
    search_chapter(walk, st->int64(0), st->text_view(1), st->text_view(2));
  Json hits = Json::array();
  for (const auto& h : walk.page.hits)
    hits.push_back({{"chapterId", h.chapter_id},
                    {"title", h.title},
                    {"start", h.start.value},
                    {"end", h.end.value},
                    {"excerpt", h.excerpt}});
  // walk.full ends the loop above and also decides whether there is a next page.
  return {{"hits", hits}, {"nextOffset", walk.full ? Json(offset + kSearchPage) : Json(nullptr)}};
}

TEST_F(TextSearch, PagesMatchTheSortedQueryOfEveryMatchingChapter) {
  // Volumes 3 and 5 share sort 5, so only their ids order them. Volume 6 belongs to draft 2 but is
  // given chapters of draft 1, and 77 has no row.
  side(
      "INSERT OR IGNORE INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '别稿', 9);"
      "INSERT INTO volumes (id, title, sort, draft_id) VALUES (3, '甲', 5, 1), (4, '乙', -1, 1),"
      " (5, '丙', 5, 1), (6, '他稿卷', 0, 2)");
  const char* volumes[] = {"3", "4", "5", "6", "NULL", "77"};
  const char* filler[] = {"山", "河", "风", "月", "，", "说", "。", "\n", "人", "心", "😀"};
  for (int i = 0; i < 60; ++i) {
    std::string text;
    // The filler follows from i and k alone, so every run builds the same book with hits spread
    // unevenly over the chapters.
    for (int k = 0; k < 30; ++k) text += filler[(k * (i + 1) + k / 7) % 11];
    if (i % 3 == 0) text.insert(text.size() / 2, "林照远");  // 20 chapters
    if (i == 59) text += "沈青禾";
    chapter(100 + i, "章" + std::to_string(i), text, volumes[i % 6], (i * 37) % 11 - 5,
            i == 18 ? 2 : 1, i == 24 ? "'2024-01-01'" : "NULL");
  }
  // The chapter last in book order, so that its hit is the page's last.
  const auto last = pages_by_one_query(book, "沈青禾", 0);
  // Only chapter 159 holds this name. Checking the reference query first rules out a match between
  // two empty results.
  ASSERT_EQ(last["hits"].size(), 1u);
  struct Case {
    const char* what;
    std::string query;
    std::uint64_t offset;
  };
  const Case cases[] = {{"a name in twenty chapters", "林照远", 0},
                        {"the same past the first", "林照远", 1},
                        {"one hit in the last chapter", "沈青禾", 0},
                        {"a page that fills", "风", 0},
                        {"the page after it", "风", 20},
                        {"a page mid-book", "山", 137},
                        {"no hits", "铜门环", 0},
                        {"past the last", "林照远", 40}};
  for (const auto& c : cases) {
    const Json expected = pages_by_one_query(book, c.query, c.offset);
    auto got = search(c.query, c.offset);
    ASSERT_TRUE(got.ok) << c.what << ": " << got.value.dump();
    // The whole answer is compared: order, titles, positions, excerpts and nextOffset.
    EXPECT_EQ(got.value, expected) << c.what;
  }
  EXPECT_EQ(search("林照远").value["hits"].size(), 18u);  // one deleted, one in another draft
  EXPECT_EQ(search("风").value["nextOffset"], 20);
}

TEST_F(TextSearch, AFullPageStopsReadingTheBook) {
  // A line has one 风 and 34 bytes, so a chapter of 265 lines holds far more than the twenty hits
  // of a page.
  const std::string line = "山河风月人心云雨花草。\n";
  std::string text;
  while (text.size() < 9000) text += line;
  for (int i = 0; i < 300; ++i) chapter(1 + i, "章", text, "NULL", i);
  // A fresh connection, so that every page the search reads is a miss.
  auto c = std::move(*db::Connection::open(book, db::Connection::Mode::ReadOnly));
  int pages = 0, unused = 0;
  // The final 1 resets the counter, so the misses made by opening the connection are not charged
  // to the search.
  ASSERT_EQ(sqlite3_db_status(c.raw(), SQLITE_DBSTATUS_CACHE_MISS, &unused, &unused, 1), SQLITE_OK);
  auto page = search_book(c, 1, "风", 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->hits.size(), 20u);
  EXPECT_EQ(page->next_offset, 20u);
  ASSERT_EQ(sqlite3_db_status(c.raw(), SQLITE_DBSTATUS_CACHE_MISS, &pages, &unused, 0), SQLITE_OK);
  // 300 chapters of 9,000 bytes fill some 700 pages; the index and two
  // chapters, a few dozen.
  EXPECT_LT(pages, 60);
}

}  // namespace
}  // namespace quillstead::companion::text_search_test
