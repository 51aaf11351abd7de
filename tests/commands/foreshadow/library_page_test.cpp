// The foreshadow library's first read through the running application on a
// real book file: a page of cards is the whole read's own rows, grouped and
// ordered as the page lists them; the chapter cells of a stretch cut at the
// last chapter; the refusals of a request that is not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "foreshadow/anchors.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace library_page_test {

using json::Json;

class LibraryPage : public testing::BookCommandsTest {
 protected:
  db::Connection db;
  std::vector<std::int64_t> ids;                                 // chapter ids by ordinal - 1
  std::map<int, std::pair<std::int64_t, std::int64_t>> pair_at;  // ordinal -> clue, reveal anchors
  std::int64_t planned_clue_anchor = 0, lone_clue_anchor = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    db = std::move(*c);
    db.set_busy_timeout(5000);
    testing::exec_ok(db, "DELETE FROM chapters");
    const auto volume = std::to_string(
        **db::query_int64(db, "SELECT id FROM volumes WHERE draft_id = 1 ORDER BY id LIMIT 1"));
    for (int i = 1; i <= 30; ++i) {
      testing::exec_ok(
          db, "INSERT INTO chapters (volume_id, title, sort, content, draft_id) VALUES (" + volume +
                  ", '第" + std::to_string(i) + "章', " + std::to_string(i) + ", '" + text() +
                  "', 1)");
      ids.push_back(db.last_insert_rowid());
    }
    // Reveals in chapters 20, 15, 10 and 5, made in that order, each with its clue before it.
    for (int at : {20, 15, 10, 5}) {
      const auto clue = anchor(at, "伏笔", 3);
      const auto reveal = anchor(at, "揭示", 8);
      pair_at[at] = {clue, reveal};
      const auto clue_id = add_clue(clue);
      testing::exec_ok(
          db, "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES ('揭示" +
                  std::to_string(at) + "', 'reveal', " + std::to_string(reveal) + ")");
      link(clue_id, db.last_insert_rowid());
    }
    // A reveal without its passage yet, with a clue in chapter 3; a clue with no reveal in
    // chapter 25.
    planned_clue_anchor = anchor(3, "伏笔", 3);
    const auto planned_clue = add_clue(planned_clue_anchor);
    testing::exec_ok(db,
                     "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES "
                     "('待定', 'reveal', NULL)");
    link(planned_clue, db.last_insert_rowid());
    lone_clue_anchor = anchor(25, "伏笔", 3);
    add_clue(lone_clue_anchor);
  }
  static std::string text() { return "开头。伏笔在此。揭示在后。"; }
  std::int64_t anchor(int ordinal, const std::string& quote, int start) {
    const auto id = ids[ordinal - 1];
    EXPECT_TRUE(db::execute(
        db,
        "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, "
        "quote, start_offset, end_offset, source_hash, unique_quote) "
        "VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, 1)",
        id, "第" + std::to_string(ordinal) + "章", quote, start, start + 2,
        foreshadow::anchor_source_hash(text())));
    return db.last_insert_rowid();
  }
  std::int64_t add_clue(std::int64_t anchor_id) {
    testing::exec_ok(db, "INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (" +
                             std::to_string(anchor_id) + ")");
    return db.last_insert_rowid();
  }
  void link(std::int64_t clue, std::int64_t reveal) {
    testing::exec_ok(
        db, "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES (" +
                std::to_string(clue) + ", " + std::to_string(reveal) + ", 'manual', '')");
  }
  testing::Answer page(const std::string& mode, std::int64_t count, std::int64_t from,
                       std::int64_t to) {
    return call("foreshadow_library_page",
                {{"mode", mode}, {"count", count}, {"from", from}, {"to", to}});
  }
  // Every row of the page's registry is the whole read's row of that id.
  static void expect_rows_of(const Json& part, const Json& whole) {
    for (const char* list : {"anchors", "clues", "reveals"}) {
      std::map<std::int64_t, Json> by_id;
      for (const auto& r : whole[list]) by_id[r["id"].get<std::int64_t>()] = r;
      for (const auto& r : part[list]) EXPECT_EQ(r, by_id[r["id"].get<std::int64_t>()]) << list;
    }
    for (const auto& l : part["links"]) {
      bool found = false;
      for (const auto& w : whole["links"]) found = found || w == l;
      EXPECT_TRUE(found) << l.dump();
    }
  }
  static std::vector<std::string> titles(const Json& registry) {
    std::vector<std::string> out;
    for (const auto& r : registry["reveals"]) out.push_back(r["title"]);
    return out;
  }
};

TEST_F(LibraryPage, AnswersTheFirstCardsOfTheFulfilledListFromTheWholeRead) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok) << whole.value.dump();
  const auto before = bytes();
  auto a = page("fulfilled", 2, 1, 12);
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto& p = a.value;
  EXPECT_EQ(p["session"], whole.value["session"]);
  EXPECT_EQ(p["counts"], Json({{"fulfilled", 4}, {"pending", 2}}));
  EXPECT_EQ(p["check"],
            Json({{"deleted", 0}, {"changed", 0}, {"acceptable", 0}, {"firstId", nullptr}}));
  EXPECT_EQ(p["cards"], 4);
  // The two reveals first in reading order, though made last; their clues and passages alone.
  const auto& r = p["registry"];
  EXPECT_EQ(r["session"], whole.value["session"]);
  EXPECT_EQ(titles(r), (std::vector<std::string>{"揭示10", "揭示5"}));
  EXPECT_EQ(r["clues"].size(), 2u);
  EXPECT_EQ(r["links"].size(), 2u);
  EXPECT_EQ(r["anchors"].size(), 4u);
  expect_rows_of(r, whole.value);
  EXPECT_EQ(
      p["placed"],
      Json::parse(R"([{"id":)" + std::to_string(ids[4]) + R"(,"number":5,"title":"第5章"},{"id":)" +
                  std::to_string(ids[9]) + R"(,"number":10,"title":"第10章"}])"));

  EXPECT_EQ(p["chapterCount"], 30);
  EXPECT_EQ(p["volumes"].size(), 1u);
  EXPECT_EQ(p["volumes"][0]["chapters"], 30);
  EXPECT_EQ(p["from"], 1);
  EXPECT_EQ(p["to"], 12);
  ASSERT_EQ(p["chapters"].size(), 12u);
  EXPECT_EQ(
      p["chapters"][2],
      Json({{"id", ids[2]}, {"title", "第3章"}, {"fulfilled", Json::array()}, {"pending", 1}}));
  EXPECT_EQ(p["chapters"][4]["fulfilled"], Json({pair_at[5].first, pair_at[5].second}));
  EXPECT_EQ(p["chapters"][9]["fulfilled"], Json({pair_at[10].first, pair_at[10].second}));
  EXPECT_EQ(p["chapters"][0]["fulfilled"], Json::array());
  EXPECT_LT(p.dump().size(), whole.value.dump().size());
  EXPECT_EQ(bytes(), before) << "reading wrote to the book";
}

TEST_F(LibraryPage, GroupsThePendingListAsThePageDoes) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  struct Case {
    std::int64_t count;
    std::vector<std::string> reveals;
    std::vector<std::int64_t> anchors;
  } cases[] = {{1, {"待定"}, {planned_clue_anchor}},
               {40, {"待定"}, {planned_clue_anchor, lone_clue_anchor}}};
  for (const auto& c : cases) {
    auto a = page("pending", c.count, 21, 30);
    ASSERT_TRUE(a.ok) << a.value.dump();
    const auto& r = a.value["registry"];
    EXPECT_EQ(a.value["cards"], 2) << "the planned reveal's group, then the clue with none";
    EXPECT_EQ(titles(r), c.reveals);
    std::vector<std::int64_t> anchors;
    for (const auto& x : r["anchors"]) anchors.push_back(x["id"]);
    EXPECT_EQ(anchors, c.anchors) << c.count;
    expect_rows_of(r, whole.value);
    EXPECT_EQ(a.value["chapters"][4]["pending"], 1) << "chapter 25";
  }
}

TEST_F(LibraryPage, CutsTheChaptersAtTheLastOneAndAnswersABookThatFitsWhole) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  struct Case {
    std::int64_t from, to, from_answered, to_answered;
    bool complete;
  } cases[] = {{1, 400, 1, 30, true},
               {1, 29, 1, 29, false},
               {21, 60, 21, 30, false},
               {30, 30, 30, 30, false},
               {31, 40, 31, 30, false}};
  for (const auto& c : cases) {
    auto a = page("fulfilled", 40, c.from, c.to);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["from"], c.from_answered) << c.from;
    EXPECT_EQ(a.value["to"], c.to_answered) << c.from;
    EXPECT_EQ(a.value["chapters"].size(),
              static_cast<std::size_t>(c.to_answered - c.from_answered + 1));
    EXPECT_EQ(a.value["complete"], c.complete) << c.from << "…" << c.to;
    if (c.complete)
      EXPECT_EQ(a.value["registry"], whole.value)
          << "every row, the passage with none of the lists' too";
    else
      EXPECT_EQ(titles(a.value["registry"]).size(), 4u) << "forty cards ask for all four";
  }
  EXPECT_EQ(page("fulfilled", 3, 1, 400).value["complete"], false)
      << "four reveals do not fit three cards";
}

// Pages read one after another from each offset hold the list's cards once
// each, in order, and together every row of the whole list.
TEST_F(LibraryPage, PagesFromEachOffsetJoinToTheWholeList) {
  auto all = call("foreshadow_registry");
  for (const std::string mode : {"fulfilled", "pending"}) {
    auto first =
        call("foreshadow_library_page", {{"mode", mode}, {"count", 40}, {"from", 1}, {"to", 2}});
    ASSERT_TRUE(first.ok) << first.value.dump();
    const auto cards = first.value["cards"].get<std::int64_t>();
    std::vector<std::string> joined;
    std::set<std::int64_t> clues;
    for (std::int64_t at = 0; at <= cards; at += 2) {
      auto a = call("foreshadow_library_page",
                    {{"mode", mode}, {"count", 2}, {"offset", at}, {"from", 1}, {"to", 2}});
      ASSERT_TRUE(a.ok) << a.value.dump();
      EXPECT_EQ(a.value["cards"], cards);
      EXPECT_EQ(a.value["counts"], first.value["counts"]);
      EXPECT_EQ(a.value["complete"], false) << mode << " from " << at;
      expect_rows_of(a.value["registry"], all.value);
      for (const auto& t : titles(a.value["registry"])) joined.push_back(t);
      for (const auto& c : a.value["registry"]["clues"]) clues.insert(c["id"].get<std::int64_t>());
      if (at >= cards) {
        EXPECT_TRUE(a.value["registry"]["clues"].empty()) << "past the end";
      }
    }
    auto expected = titles(first.value["registry"]);
    std::ranges::sort(joined);
    std::ranges::sort(expected);
    EXPECT_EQ(joined, expected) << mode << ": each card once";
    std::set<std::int64_t> every;
    for (const auto& c : first.value["registry"]["clues"])
      every.insert(c["id"].get<std::int64_t>());
    EXPECT_EQ(clues, every) << mode;
  }
}

// With a chapter, the lists hold only the cards the page shows for it: a
// reveal whose passage or one of whose clues is there; a planned reveal there
// and the pending rows with a passage there, each card with all its rows.
TEST_F(LibraryPage, ListsOnlyTheCardsOfOneChapter) {
  // A second clue of the reveal in chapter 20, in chapter 12.
  const auto far = add_clue(anchor(12, "伏笔", 3));
  link(far,
       **db::query_int64(db, "SELECT id FROM foreshadow_registry_reveals WHERE title = '揭示20'"));
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  const auto before = bytes();
  struct Case {
    std::string mode;
    int chapter;
    std::int64_t cards;
    std::vector<std::string> reveals;
    std::size_t clues;
  } cases[] = {
      {"fulfilled", 10, 1, {"揭示10"}, 1}, {"fulfilled", 12, 1, {"揭示20"}, 2},
      {"fulfilled", 20, 1, {"揭示20"}, 2}, {"fulfilled", 3, 0, {}, 0},
      {"pending", 3, 1, {"待定"}, 1},      {"pending", 25, 1, {}, 1},
      {"pending", 10, 0, {}, 0},           {"fulfilled", 7, 0, {}, 0},
  };
  for (const auto& c : cases) {
    auto a = call("foreshadow_library_page", {{"mode", c.mode},
                                              {"count", 40},
                                              {"from", 1},
                                              {"to", 400},
                                              {"chapterId", ids[c.chapter - 1]}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    const auto& r = a.value["registry"];
    EXPECT_EQ(a.value["cards"], c.cards) << c.mode << " " << c.chapter;
    EXPECT_EQ(a.value["complete"], false) << "a chapter's list is never the whole";
    EXPECT_EQ(titles(r), c.reveals) << c.mode << " " << c.chapter;
    EXPECT_EQ(r["clues"].size(), c.clues) << c.mode << " " << c.chapter;
    EXPECT_EQ(a.value["counts"], Json({{"fulfilled", 5}, {"pending", 2}})) << "the whole's figures";
    expect_rows_of(r, whole.value);
  }
  auto past = call("foreshadow_library_page", {{"mode", "fulfilled"},
                                               {"count", 1},
                                               {"offset", 1},
                                               {"from", 1},
                                               {"to", 2},
                                               {"chapterId", ids[11]}});
  ASSERT_TRUE(past.ok);
  EXPECT_EQ(past.value["cards"], 1);
  EXPECT_TRUE(titles(past.value["registry"]).empty()) << "the chapter's list has one card";
  EXPECT_EQ(bytes(), before);
}

TEST_F(LibraryPage, RefusesARequestThatIsNotOne) {
  const auto before = bytes();
  struct Case {
    const char* name;
    Json args;
    std::string has;
  } cases[] = {
      {"another mode",
       {{"mode", "all"}, {"count", 1}, {"from", 1}, {"to", 2}},
       "伏笔列表只有 fulfilled 和 pending 两种"},
      {"no cards",
       {{"mode", "pending"}, {"count", 0}, {"from", 1}, {"to", 2}},
       "伏笔卡片一次读 1 到 40 条"},
      {"41 cards",
       {{"mode", "pending"}, {"count", 41}, {"from", 1}, {"to", 2}},
       "伏笔卡片一次读 1 到 40 条"},
      {"from zero",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 0}, {"to", 2}},
       "伏笔章节区间无效：from 从 1 起，to 不能小于 from"},
      {"to before from",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 9}, {"to", 8}},
       "伏笔章节区间无效"},
      {"401 chapters",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 401}},
       "伏笔章节区间一次最多 400 章"},
      {"far too many",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 9007199254740991}},
       "伏笔章节区间一次最多 400 章"},
      {"offset below zero",
       {{"mode", "pending"}, {"count", 1}, {"offset", -1}, {"from", 1}, {"to", 2}},
       "伏笔卡片的起点不能小于 0"},
      {"an offset of text",
       {{"mode", "pending"}, {"count", 1}, {"offset", "1"}, {"from", 1}, {"to", 2}},
       "offset"},
      {"a chapter not in the draft",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}, {"chapterId", 999999}},
       "这一章不在这份稿里，伏笔列表无法只看它"},
      {"a chapter of text",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}, {"chapterId", "3"}},
       "chapterId"},
      {"no mode", {{"count", 1}, {"from", 1}, {"to", 2}}, "mode"},
      {"a count of text", {{"mode", "fulfilled"}, {"count", "1"}, {"from", 1}, {"to", 2}}, "count"},
      {"a fraction", {{"mode", "fulfilled"}, {"count", 1}, {"from", 1.5}, {"to", 2}}, "from"},
  };
  for (const auto& c : cases) {
    auto a = call("foreshadow_library_page", c.args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos)
        << c.name << ": " << a.value.dump();
  }
  EXPECT_TRUE(page("fulfilled", 40, 1, 400).ok) << "forty cards and 400 chapters at once are fine";
  EXPECT_EQ(call("foreshadow_library_page",
                 {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}, {"draftId", 55}})
                .value,
            "找不到这份稿，它可能已被删除");
  EXPECT_EQ(call("foreshadow_library_page",
                 {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}}, 2)
                .value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(bytes(), before);
}

}  // namespace library_page_test
}  // namespace quillstead::commands
