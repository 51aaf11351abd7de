// The foreshadow library's first read through the running application on a
// real book file: a page of cards is the whole read's own rows, grouped and
// ordered as the page lists them; the chapter cells of a stretch cut at the
// last chapter; the refusals of a request that is not one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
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

// Builds a draft of thirty chapters with the same text, places clues and reveals in some of them,
// and checks what the library commands answer against the full registry read. SetUp writes through
// its own connection and keeps the row ids from which the tests state their expected values.
// anchor(), add_clue() and link() build on one another's ids, so they run in that order. page()
// sends the plain request, and requests with more arguments go through call() directly.
// expect_rows_of() compares the rows of an answer with the full read. The derived LibraryCardRows
// adds two cards with many rows.
class LibraryPage : public testing::BookCommandsTest {
 protected:
  // Stays open for the whole test: tests add or change rows through it and look up the ids they
  // expect.
  db::Connection db;
  std::vector<std::int64_t> ids;                                 // chapter ids by ordinal - 1
  std::map<int, std::pair<std::int64_t, std::int64_t>> pair_at;  // ordinal -> clue, reveal anchors
  // Anchor ids of the two pending clues: the one linked to the reveal without a passage, in
  // chapter 3, and the one without a link, in chapter 25.
  std::int64_t planned_clue_anchor = 0, lone_clue_anchor = 0;

  // In all this makes ten anchors, six clues, five reveals and five links, the figures from which
  // the counts in the tests follow.
  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    db = std::move(*c);
    // The application has the same book file open, so a lock it holds is waited out for a while
    // instead of failing the statement at once.
    db.set_busy_timeout(5000);
    // Chapters left by the base fixture would shift the numbering. Without them sort, title and
    // index agree: chapter 5 is 第5章 and ids[4].
    testing::exec_ok(db, "DELETE FROM chapters");
    // Draft 1 must already have a volume; both dereferences rely on the query succeeding and
    // finding a row.
    const auto volume = std::to_string(
        **db::query_int64(db, "SELECT id FROM volumes WHERE draft_id = 1 ORDER BY id LIMIT 1"));
    for (int i = 1; i <= 30; ++i) {
      testing::exec_ok(
          db, "INSERT INTO chapters (volume_id, title, sort, content, draft_id) VALUES (" + volume +
                  ", '第" + std::to_string(i) + "章', " + std::to_string(i) + ", '" + text() +
                  "', 1)");
      // Has to be read right after the insert, because the next insert on this connection replaces
      // it.
      ids.push_back(db.last_insert_rowid());
    }
    // Reveals in chapters 20, 15, 10 and 5, made in that order, each with its clue before it.
    for (int at : {20, 15, 10, 5}) {
      // Clue and reveal lie in the same chapter, the clue from 3 to 5 and the reveal from 8 to 10,
      // so the clue comes first in reading order.
      const auto clue = anchor(at, "伏笔", 3);
      const auto reveal = anchor(at, "揭示", 8);
      pair_at[at] = {clue, reveal};
      // The clue's id is kept before the reveal is inserted, since last_insert_rowid() then names
      // the reveal.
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
    // No link follows, which is what puts this clue on the pending card without a reveal.
    add_clue(lone_clue_anchor);
  }
  // Serves both the chapters' content and the anchors' hash, so a change here keeps the two in
  // step; the offsets 3 and 8 would have to follow by hand.
  static std::string text() { return "开头。伏笔在此。揭示在后。"; }
  // ordinal counts from 1 and must be a chapter SetUp made. quote must be two characters long,
  // since the end is stored as start + 2. The check is an EXPECT because ASSERT cannot be used in
  // a function that returns a value.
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
  // Takes the ids of a clue row and a reveal row, not the anchor ids kept in pair_at.
  void link(std::int64_t clue, std::int64_t reveal) {
    testing::exec_ok(
        db, "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES (" +
                std::to_string(clue) + ", " + std::to_string(reveal) + ", 'manual', '')");
  }
  // from and to are chapter ordinals, both inclusive. No offset is sent, so the list is read from
  // its first card.
  testing::Answer page(const std::string& mode, std::int64_t count, std::int64_t from,
                       std::int64_t to) {
    return call("foreshadow_library_page",
                {{"mode", mode}, {"count", count}, {"from", from}, {"to", to}});
  }
  // Every row of the page's registry is the whole read's row of that id.
  static void expect_rows_of(const Json& part, const Json& whole) {
    // A row whose id the full read lacks is compared with the null that by_id creates for it, and
    // so fails. An empty part passes, so sizes have to be checked apart from this.
    for (const char* list : {"anchors", "clues", "reveals"}) {
      std::map<std::int64_t, Json> by_id;
      for (const auto& r : whole[list]) by_id[r["id"].get<std::int64_t>()] = r;
      for (const auto& r : part[list]) EXPECT_EQ(r, by_id[r["id"].get<std::int64_t>()]) << list;
    }
    // Links are compared as whole values, wherever they stand in the full read.
    for (const auto& l : part["links"]) {
      bool found = false;
      for (const auto& w : whole["links"]) found = found || w == l;
      EXPECT_TRUE(found) << l.dump();
    }
  }
  // Titles come in the order of the registry's rows, which is not the order of the cards.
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
  // counts goes by clue, cards by group. They agree here because each written reveal has one clue;
  // ListsOnlyTheCardsOfOneChapter gives one reveal a second clue and then expects 5 for the same
  // four reveals.
  EXPECT_EQ(p["counts"], Json({{"fulfilled", 4}, {"pending", 2}}));
  // Hash, offsets and quotes still fit the chapters' text, so no passage is reported and there is
  // no first one to name.
  EXPECT_EQ(p["check"],
            Json({{"deleted", 0}, {"changed", 0}, {"acceptable", 0}, {"firstId", nullptr}}));
  EXPECT_EQ(p["cards"], 4);
  // The two reveals first in reading order, though made last; their clues and passages alone.
  const auto& r = p["registry"];
  EXPECT_EQ(r["session"], whole.value["session"]);
  // The cards are chosen in reading order, chapters 5 and 10, but the rows keep the order of the
  // full read, where 揭示10 was made before 揭示5. placed, below, goes by chapter.
  EXPECT_EQ(titles(r), (std::vector<std::string>{"揭示10", "揭示5"}));
  EXPECT_EQ(r["clues"].size(), 2u);
  EXPECT_EQ(r["links"].size(), 2u);
  // A clue's anchor and a reveal's anchor for each of the two cards.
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
  // The cells follow the asked stretch and not the list: chapter 3, at index 2, shows its pending
  // clue although the fulfilled list was asked for.
  ASSERT_EQ(p["chapters"].size(), 12u);
  EXPECT_EQ(
      p["chapters"][2],
      Json({{"id", ids[2]}, {"title", "第3章"}, {"fulfilled", Json::array()}, {"pending", 1}}));
  // In a cell fulfilled lists anchor ids, the clue's before the reveal's, while pending is a plain
  // number.
  EXPECT_EQ(p["chapters"][4]["fulfilled"], Json({pair_at[5].first, pair_at[5].second}));
  EXPECT_EQ(p["chapters"][9]["fulfilled"], Json({pair_at[10].first, pair_at[10].second}));
  EXPECT_EQ(p["chapters"][0]["fulfilled"], Json::array());
  // Even with twelve chapter cells beside the two cards, the answer has to stay smaller than the
  // full registry.
  EXPECT_LT(p.dump().size(), whole.value.dump().size());
  EXPECT_EQ(bytes(), before) << "reading wrote to the book";
}

TEST_F(LibraryPage, GroupsThePendingListAsThePageDoes) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  // anchors holds the expected ids in row order. With one card the clue without a reveal is cut
  // off, because its group comes after that of the planned reveal.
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
    // The group without a reveal adds no title, so both cases expect the same single one.
    EXPECT_EQ(titles(r), c.reveals);
    std::vector<std::int64_t> anchors;
    for (const auto& x : r["anchors"]) anchors.push_back(x["id"]);
    EXPECT_EQ(anchors, c.anchors) << c.count;
    expect_rows_of(r, whole.value);
    // The stretch starts at 21, so index 4 is chapter 25. Its cell is filled even when the list
    // was cut to the other card.
    EXPECT_EQ(a.value["chapters"][4]["pending"], 1) << "chapter 25";
  }
}

TEST_F(LibraryPage, CutsTheChaptersAtTheLastOneAndAnswersABookThatFitsWhole) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  // complete needs the stretch to run from chapter 1 to the last one and all cards to fit. 1 to 29
  // misses one chapter. 31 to 40 starts past the end and is answered as 31 to 30, which makes 30 -
  // 31 + 1 = 0 cells.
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
    // A complete answer carries the full registry, so the pending rows are in it though the
    // fulfilled list was asked for.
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
    // Forty cards take in the whole list, while chapters 1 to 2 keep the answer from being
    // complete, which would bring in the rows of the other list.
    auto first =
        call("foreshadow_library_page", {{"mode", mode}, {"count", 40}, {"from", 1}, {"to", 2}});
    ASSERT_TRUE(first.ok) << first.value.dump();
    const auto cards = first.value["cards"].get<std::int64_t>();
    std::vector<std::string> joined;
    std::set<std::int64_t> clues;
    // With four fulfilled cards the offsets are 0, 2 and 4, with two pending ones 0 and 2. Both
    // totals are even, so the last read starts just past the last card.
    for (std::int64_t at = 0; at <= cards; at += 2) {
      auto a = call("foreshadow_library_page",
                    {{"mode", mode}, {"count", 2}, {"offset", at}, {"from", 1}, {"to", 2}});
      ASSERT_TRUE(a.ok) << a.value.dump();
      EXPECT_EQ(a.value["cards"], cards);
      EXPECT_EQ(a.value["counts"], first.value["counts"]);
      EXPECT_EQ(a.value["complete"], false) << mode << " from " << at;
      expect_rows_of(a.value["registry"], all.value);
      for (const auto& t : titles(a.value["registry"])) joined.push_back(t);
      // Clue ids are gathered as well, because the pending card without a reveal leaves no title
      // behind.
      for (const auto& c : a.value["registry"]["clues"]) clues.insert(c["id"].get<std::int64_t>());
      if (at >= cards) {
        EXPECT_TRUE(a.value["registry"]["clues"].empty()) << "past the end";
      }
    }
    auto expected = titles(first.value["registry"]);
    // Within a page the rows stand in registry order, not card order, so the titles are compared
    // sorted. A card sent twice would still show up as an extra title.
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
  // The card of 揭示20 now has rows in two chapters, and the fulfilled count rises from 4 to 5.
  link(far,
       **db::query_int64(db, "SELECT id FROM foreshadow_registry_reveals WHERE title = '揭示20'"));
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  const auto before = bytes();
  // The filter picks cards, not rows: chapter 12 holds one clue of 揭示20, yet two clues are
  // expected. Chapter 3 is empty in the fulfilled list because its clue belongs to a planned
  // reveal.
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
    // Forty cards and chapters 1 to 400 would make an unfiltered answer complete, so the false
    // expected below is due to chapterId.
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
  // The offset counts within the filtered list: chapter 12, ids[11], has one card, so offset 1 is
  // already past it.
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

// A card with more rows than a page read sends: the page read holds its first
// rows and its total; the card's own reads from each offset hold the rest,
// each row once, and together the card's rows of the whole read.
class LibraryCardRows : public LibraryPage {
 protected:
  // Row id of 揭示10, which the commands take as sceneId. It can be looked up only after the base
  // SetUp has made the reveal.
  std::int64_t reveal10 = 0;
  void SetUp() override {
    LibraryPage::SetUp();
    reveal10 =
        **db::query_int64(db, "SELECT id FROM foreshadow_registry_reveals WHERE title = '揭示10'");
    // Passages of their own: a chapter's text has seven more two-character places.
    const std::pair<const char*, int> at[] = {{"开头", 0}, {"头。", 1}, {"笔在", 4}, {"在此", 5},
                                              {"此。", 6}, {"示在", 9}, {"在后", 10}};
    // i / 30 moves on to the second quote once all chapters have had the first: 开头 in chapters 1
    // to 30, 头。 in 1 to 15. With the clue left unlinked by the base SetUp, the card without a
    // reveal has 46 rows.
    for (int i = 0; i < 45; ++i) {
      const auto [quote, start] = at[i / 30];
      add_clue(anchor(1 + i % 30, quote, start));
    }
    // Three quotes in turn over chapters 1 to 9, so these clues lie before the reveal in chapter
    // 10 and no two share a passage. With the clue it already had, the card of 揭示10 has 25 + 1 =
    // 26 rows.
    for (int i = 0; i < 25; ++i) {
      const auto [quote, start] = at[2 + i / 9];
      link(add_clue(anchor(1 + i % 9, quote, start)), reveal10);
    }
  }
  // Reads the rows of one card. Without scene the card is the pending one that has no reveal;
  // chapter is an ordinal and is turned into the row id the command takes.
  Json rows(const std::string& mode, std::optional<std::int64_t> scene, std::int64_t offset,
            std::int64_t count, std::optional<int> chapter = std::nullopt) {
    Json args = {{"mode", mode}, {"count", 1},          {"from", 1},
                 {"to", 1},      {"rowOffset", offset}, {"rowCount", count}};
    if (scene) args["sceneId"] = *scene;
    if (chapter) args["chapterId"] = ids[*chapter - 1];
    auto a = call("foreshadow_library_page", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The clue ids of a registry's rows of one card: linked to that reveal, or to none.
  static std::vector<std::int64_t> card_clues(const Json& registry,
                                              std::optional<std::int64_t> scene) {
    // linked collects the clues with a link to any reveal, of_scene those linked to the asked one.
    // A clue whose link is missing from the registry would be taken for one without a reveal, so
    // the answers must send links along with clues.
    std::set<std::int64_t> linked, of_scene;
    for (const auto& l : registry["links"]) {
      linked.insert(l["clueId"].get<std::int64_t>());
      if (scene && l["revealId"] == *scene) of_scene.insert(l["clueId"].get<std::int64_t>());
    }
    std::vector<std::int64_t> out;
    for (const auto& c : registry["clues"]) {
      const auto id = c["id"].get<std::int64_t>();
      // Clues keep the registry's order, so a caller that joins several reads sorts them before
      // comparing.
      if (scene ? of_scene.contains(id) : !linked.contains(id)) out.push_back(id);
    }
    return out;
  }
};

TEST_F(LibraryCardRows, APageReadSendsEachCardsFirstRowsAndItsTotal) {
  struct Case {
    std::string mode;
    std::optional<std::int64_t> scene;
    std::int64_t total;
  } cases[] = {{"pending", std::nullopt, 46}, {"fulfilled", 0, 26}};
  for (auto c : cases) {
    // A scene that is set becomes the row id of 揭示10. c is a copy, so the table itself does not
    // change.
    if (c.scene) c.scene = reveal10;
    auto a =
        call("foreshadow_library_page", {{"mode", c.mode}, {"count", 40}, {"from", 1}, {"to", 2}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    // Twenty rows come with the page, out of 46 and out of 26; the total tells the caller how many
    // are left to read.
    EXPECT_EQ(card_clues(a.value["registry"], c.scene).size(), 20u) << c.mode;
    bool found = false;
    for (const auto& t : a.value["rows"])
      if (t["sceneId"] == (c.scene ? Json(*c.scene) : Json(nullptr))) {
        found = true;
        EXPECT_EQ(t["total"], c.total) << c.mode;
      }
    EXPECT_TRUE(found) << c.mode;
    // Pending has two cards, 待定 and the clues without a reveal; fulfilled has its four reveals.
    EXPECT_EQ(a.value["rows"].size(), c.mode == "pending" ? 2u : 4u) << "every card's total";
  }
}

TEST_F(LibraryCardRows, RowsReadFromEachOffsetJoinToTheCardsRowsOfTheWholeRead) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  const auto before = bytes();
  // Chapter 25 leaves two of the 46 rows: the clue 伏笔 from the base SetUp and the 开头 one made with
  // i = 24. 待定 has a single clue, in chapter 3.
  struct Case {
    std::string mode;
    std::optional<std::int64_t> scene;
    std::optional<int> chapter;
    std::int64_t total;
  } cases[] = {{"pending", std::nullopt, std::nullopt, 46},
               {"pending", std::nullopt, 25, 2},
               {"fulfilled", 0, std::nullopt, 26},
               {"pending", 0, 3, 1}};
  for (auto c : cases) {
    if (c.scene)
      c.scene = c.mode == "fulfilled"
                    ? reveal10
                    : **db::query_int64(
                          db, "SELECT id FROM foreshadow_registry_reveals WHERE title = '待定'");
    std::vector<std::int64_t> joined;
    // The bound lets exactly one read start at or past the end: for 46 rows the offsets run up to
    // 42, which gives 4 rows, and then 49, which gives none.
    for (std::int64_t at = 0; at < c.total + 7; at += 7) {
      const auto a = rows(c.mode, c.scene, at, 7, c.chapter);
      // A row read answers the total of the one card it is about, even when the offset is past
      // that card's rows.
      ASSERT_EQ(a["rows"].size(), 1u) << a.dump();
      EXPECT_EQ(a["rows"][0]["total"], c.total) << c.mode << " from " << at;
      expect_rows_of(a["registry"], whole.value);
      const auto got = card_clues(a["registry"], c.scene);
      // For 26 rows at offset 21 this is 5; past the end the difference is negative and clamps to
      // 0.
      EXPECT_EQ(got.size(), static_cast<std::size_t>(std::clamp<std::int64_t>(c.total - at, 0, 7)));
      joined.insert(joined.end(), got.begin(), got.end());
    }
    std::ranges::sort(joined);
    // Equal ids are neighbours only in sorted order, so the sort above has to come first.
    EXPECT_EQ(std::ranges::adjacent_find(joined), joined.end()) << "each row once";
    std::vector<std::int64_t> expected;
    // card_clues() does not look at chapters, so a case that has one keeps just the clues whose
    // first anchor lies in that chapter.
    for (auto id : card_clues(whole.value, c.scene)) {
      if (!c.chapter) {
        expected.push_back(id);
        continue;
      }
      for (const auto& cl : whole.value["clues"])
        if (cl["id"] == id)
          for (const auto& an : whole.value["anchors"])
            if (an["id"] == cl["anchorIds"][0] && an["chapterId"] == ids[*c.chapter - 1])
              expected.push_back(id);
    }
    std::ranges::sort(expected);
    EXPECT_EQ(joined, expected) << c.mode;
  }
  EXPECT_EQ(bytes(), before);
}

TEST_F(LibraryCardRows, RefusesARowReadThatIsNotOne) {
  const auto before = bytes();
  // A plain page read that each case turns into a row read; update() adds the case's keys and lets
  // it replace the mode.
  const Json base = {{"mode", "pending"}, {"count", 1}, {"from", 1}, {"to", 2}};
  // has is a part of the expected message: a sentence for a value out of range or a wrong card,
  // the key's name for a missing or mistyped one.
  struct Case {
    const char* name;
    Json extra;
    std::string has;
  } cases[] = {
      {"no rows", {{"rowOffset", 0}, {"rowCount", 0}}, "伏笔卡片里的条目一次读 1 到 200 条"},
      {"201 rows", {{"rowOffset", 0}, {"rowCount", 201}}, "伏笔卡片里的条目一次读 1 到 200 条"},
      {"no row count", {{"rowOffset", 0}}, "rowCount"},
      {"offset below zero", {{"rowOffset", -1}, {"rowCount", 5}}, "伏笔卡片里条目的起点不能小于 0"},
      {"an offset of text", {{"rowOffset", "0"}, {"rowCount", 5}}, "rowOffset"},
      {"a card not in the list",
       {{"rowOffset", 0}, {"rowCount", 5}, {"sceneId", 999999}},
       "这张伏笔卡片不在这份列表里，无法读它的条目"},
      {"a fulfilled card in the pending list",
       {{"rowOffset", 0}, {"rowCount", 5}, {"sceneId", 0}},
       "这张伏笔卡片不在这份列表里"},
      {"the card with no reveal in the fulfilled list",
       {{"mode", "fulfilled"}, {"rowOffset", 0}, {"rowCount", 5}},
       "这张伏笔卡片不在这份列表里"},
  };
  for (auto& c : cases) {
    // 揭示10 is a real card, but of the fulfilled list, so the pending list refuses it just like an
    // unknown id.
    if (c.extra.contains("sceneId") && c.extra["sceneId"] == 0) c.extra["sceneId"] = reveal10;
    Json args = base;
    args.update(c.extra);
    auto a = call("foreshadow_library_page", args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos)
        << c.name << ": " << a.value.dump();
  }
  // 200 is the largest rowCount accepted, and an offset beyond the card's 46 rows is answered with
  // none instead of being refused.
  EXPECT_EQ(rows("pending", std::nullopt, 500, 200)["registry"]["clues"].size(), 0u)
      << "past the card's end: no rows, 200 at once is fine";
  EXPECT_EQ(bytes(), before);
}

// The cards of a searched list, in list order, by their reveal's title ("-": the
// pending clues with no reveal), and the list's card count.
struct Searched {
  std::vector<std::string> cards;
  std::int64_t total = 0;
  // Lets a case compare the cards, their order and the total in one step.
  bool operator==(const Searched&) const = default;
};

TEST_F(LibraryPage, ASearchListsTheCardsAndRowsHoldingEveryPartOfIt) {
  // Latin text to fold: a reveal's title and a chapter's title as its passages hold it.
  testing::exec_ok(
      db, "UPDATE foreshadow_registry_reveals SET title = 'Clue ΟΔΟΣ' WHERE title = '揭示20'");
  // Both copies of chapter 25's title change, the chapter's own and the one its anchors keep. The
  // first letter of each string picks the column to match: id for chapters, chapter_id for the
  // anchors.
  for (const char* table : {"chapters SET title", "foreshadow_registry_anchors SET chapter_title"})
    testing::exec_ok(db, std::string("UPDATE ") + table + " = 'Ｗide Ａ' WHERE " +
                             (table[0] == 'c' ? "id = " : "chapter_id = ") +
                             std::to_string(ids[24]));
  const auto before = bytes();
  // rows gives the cards in list order but names them by sceneId, so the titles are looked up
  // among the registry's reveals, whose order differs. complete must be false here although forty
  // cards and chapters 1 to 30 take in the whole book.
  const auto search = [&](const std::string& mode, const std::string& query) {
    auto a = call("foreshadow_library_page",
                  {{"mode", mode}, {"count", 40}, {"from", 1}, {"to", 30}, {"query", query}});
    EXPECT_TRUE(a.ok) << query << ": " << a.value.dump();
    std::map<std::int64_t, std::string> title;
    for (const auto& r : a.value["registry"]["reveals"]) title[r["id"]] = r["title"];
    Searched out{{}, a.value["cards"].get<std::int64_t>()};
    for (const auto& r : a.value["rows"])
      out.cards.push_back(r["sceneId"].is_null() ? "-" : title[r["sceneId"]]);
    EXPECT_FALSE(a.value["complete"].get<bool>()) << query;
    return out;
  };
  // 第1 is found in the chapter titles 第10章 and 第15章. 5章 is found in 第5章 and 第15章 but no longer in
  // chapter 25, renamed above. ΟΔΟΣ folds to a word ending in ς, so οδος finds it and οδοσ does
  // not. Parts must all match: 伏笔 alone would hit, but 不存在 is nowhere.
  struct Case {
    std::string query;
    Searched fulfilled, pending;
  } cases[] = {
      {"揭示5", {{"揭示5"}, 1}, {{}, 0}},
      {"第1", {{"揭示10", "揭示15"}, 2}, {{}, 0}},
      // Parts at any white space, the ideographic one too, each anywhere in the card.
      {" 5章\u3000伏笔 ", {{"揭示5", "揭示15"}, 2}, {{}, 0}},
      {"待定", {{}, 0}, {{"待定"}, 1}},
      // Lower-cased as the page does: a final sigma and full-width letters too.
      {"CLUE οδος", {{"Clue ΟΔΟΣ"}, 1}, {{}, 0}},
      {"οδοσ", {{}, 0}, {{}, 0}},
      {"ｗIDE ａ", {{}, 0}, {{"-"}, 1}},
      {"伏笔 不存在", {{}, 0}, {{}, 0}},
  };
  // Each query goes to both lists, since a match has to appear in the list that holds its card and
  // leave the other one empty.
  for (const auto& c : cases) {
    EXPECT_EQ(search("fulfilled", c.query), c.fulfilled) << c.query;
    EXPECT_EQ(search("pending", c.query), c.pending) << c.query;
  }
  // An empty search, or only white space, is no search.
  auto all = page("pending", 40, 1, 30);
  // White space yields no parts to look for, so the answer must equal the unsearched one in all
  // its fields, complete included.
  auto blank =
      call("foreshadow_library_page",
           {{"mode", "pending"}, {"count", 40}, {"from", 1}, {"to", 30}, {"query", " \t "}});
  ASSERT_TRUE(blank.ok);
  EXPECT_EQ(blank.value, all.value);
  EXPECT_EQ(bytes(), before);
}

TEST_F(LibraryPage, FindsThePlaceOfAPassageOrAPageEntryWithItsCard) {
  const auto before = bytes();
  // Both dereferences rely on the row being there, which holds for the titles and anchors that
  // SetUp made.
  const auto id_of = [&](const std::string& sql) { return **db::query_int64(db, sql); };
  const auto reveal = [&](const std::string& title) {
    return id_of("SELECT id FROM foreshadow_registry_reveals WHERE title = '" + title + "'");
  };
  // The tables number their rows apart: the clue of chapter 15 is the second clue made, but its
  // anchor is the third anchor. An anchor id therefore cannot be used as a clue id.
  const auto clue = [&](std::int64_t anchor) {
    return id_of("SELECT id FROM foreshadow_registry_clues WHERE anchor_id = " +
                 std::to_string(anchor));
  };
  const Json none;
  // mode is the list the card is in, which can differ from the one asked for. chapter is where the
  // passage found lies, null for a reveal that has none.
  const auto place = [&](const char* mode, Json scene, Json clue_id, Json chapter) {
    // Each card here has one row in all.
    return Json({{"mode", mode},
                 {"sceneId", scene},
                 {"clueId", clue_id},
                 {"chapterId", chapter},
                 {"rows", 1}});
  };
  struct Case {
    const char* name;
    Json focus;
    Json place;
  } cases[] = {
      {"a reveal's passage",
       {{"focusAnchorId", pair_at[15].second}},
       place("fulfilled", reveal("揭示15"), none, ids[14])},
      {"a clue's passage, on the card of its reveal",
       {{"focusAnchorId", pair_at[20].first}},
       place("fulfilled", reveal("揭示20"), clue(pair_at[20].first), ids[19])},
      {"a clue's passage without a reveal",
       {{"focusAnchorId", lone_clue_anchor}},
       place("pending", none, clue(lone_clue_anchor), ids[24])},
      {"an entry's clue linked to a planned reveal",
       {{"focusClueId", clue(planned_clue_anchor)}},
       place("pending", reveal("待定"), clue(planned_clue_anchor), ids[2])},
      {"an entry's reveal asked as pending, with no pending row",
       {{"focusSceneId", reveal("揭示10")}, {"focusMode", "pending"}},
       place("fulfilled", reveal("揭示10"), none, ids[9])},
      {"an entry's planned reveal",
       {{"focusSceneId", reveal("待定")}},
       place("pending", reveal("待定"), none, none)},
      {"a clue the registry does not have", {{"focusClueId", 999999}}, none},
      {"a passage the registry does not have", {{"focusAnchorId", 999999}}, none},
  };
  for (const auto& c : cases) {
    // The list asked for is the same in all cases, one fulfilled card, which is 揭示5. Any other
    // reveal in the registry has come with the focus.
    Json args = {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}};
    args.update(c.focus);
    auto a = call("foreshadow_library_page", args);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.value.dump();
    EXPECT_EQ(a.value["focus"], c.place) << c.name;
    // The list's own first card and figures stay as they are; the place's card comes beside it.
    EXPECT_EQ(a.value["cards"], 4) << c.name;
    // rows still describes the list's own card; the total for the place's card is inside focus.
    EXPECT_EQ(a.value["rows"].size(), 1u) << c.name;
    const auto& r = a.value["registry"];
    const auto has = [&](const char* list, const Json& id) {
      return std::ranges::any_of(r[list], [&](const Json& v) { return v["id"] == id; });
    };
    EXPECT_TRUE(has("reveals", reveal("揭示5"))) << c.name;
    // An id the registry does not have is answered with a null place and not refused, and then
    // there is no card to look for.
    if (c.place.is_null()) continue;
    if (!c.place["sceneId"].is_null()) {
      EXPECT_TRUE(has("reveals", c.place["sceneId"])) << c.name;
    }
    if (!c.place["clueId"].is_null()) {
      EXPECT_TRUE(has("clues", c.place["clueId"])) << c.name;
    }
  }
  // Without a focus argument the key is left out of the answer altogether.
  EXPECT_FALSE(page("fulfilled", 1, 1, 2).value.contains("focus"));
  // A passage cannot be combined with a clue or a mode, and a mode by itself names no place. A
  // passage id given as text is refused by the name of its key.
  struct Refused {
    const char* name;
    Json focus;
    std::string has;
  } refused[] = {
      {"a passage and a clue",
       {{"focusAnchorId", pair_at[5].first}, {"focusClueId", 1}},
       "伏笔列表一次只能定位一处：一处原文，或一条伏笔与它的揭示"},
      {"a passage with a mode",
       {{"focusAnchorId", pair_at[5].first}, {"focusMode", "pending"}},
       "伏笔列表一次只能定位一处"},
      {"a mode alone", {{"focusMode", "pending"}}, "伏笔列表一次只能定位一处"},
      {"another mode",
       {{"focusSceneId", 1}, {"focusMode", "all"}},
       "伏笔列表只有 fulfilled 和 pending 两种"},
      {"a passage of text", {{"focusAnchorId", "3"}}, "focusAnchorId"},
  };
  for (const auto& c : refused) {
    Json args = {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}};
    args.update(c.focus);
    auto a = call("foreshadow_library_page", args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos)
        << c.name << ": " << a.value.dump();
  }
  EXPECT_EQ(bytes(), before);
}

TEST_F(LibraryPage, AnswersWhatChoosingARevealNeedsOfTheRegistry) {
  auto whole = call("foreshadow_registry");
  ASSERT_TRUE(whole.ok);
  const auto before = bytes();
  const auto lone =
      **db::query_int64(db, "SELECT id FROM foreshadow_registry_clues WHERE anchor_id = " +
                                std::to_string(lone_clue_anchor));
  // Without count the command answers with registry rows; with count it answers with a page of
  // choices, which PagesTheRevealsAClueMayBeLinkedTo covers.
  auto a = call("foreshadow_library_choices", {{"clueIds", {lone}}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto& r = a.value["registry"];
  EXPECT_EQ(a.value["session"], whole.value["session"]);
  // Every reveal with its passage, the one clue with its own, and no other clue or link.
  EXPECT_EQ(r["reveals"], whole.value["reveals"]);
  ASSERT_EQ(r["clues"].size(), 1u);
  EXPECT_EQ(r["clues"][0]["id"], lone);
  EXPECT_EQ(r["links"], Json::array());
  // Four written reveals and the one clue make five passages; 待定 has none to add.
  EXPECT_EQ(r["anchors"].size(), 5u);
  expect_rows_of(r, whole.value);
  std::vector<std::int64_t> numbers;
  for (const auto& p : a.value["placed"]) numbers.push_back(p["number"]);
  // Chapter 25 is there for the clue, the other four for the reveals.
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{5, 10, 15, 20, 25}));
  EXPECT_LT(a.value.dump().size(), whole.value.dump().size());

  // The same id 201 times: repeats count towards the limit of 200.
  std::vector<std::int64_t> many(201, lone);
  for (const auto& [args, has] : std::vector<std::pair<Json, std::string>>{
           {Json({{"clueIds", Json::array()}}), "选择揭示时要给出 1 到 200 条伏笔"},
           {Json({{"clueIds", many}}), "选择揭示时要给出 1 到 200 条伏笔"},
           {Json::object(), "clueIds"},
           {Json({{"clueIds", {"1"}}}), "clueIds"},
           {Json({{"clueIds", {lone}}, {"draftId", 55}}), "找不到这份稿，它可能已被删除"}}) {
    auto refused = call("foreshadow_library_choices", args);
    ASSERT_FALSE(refused.ok) << args.dump();
    EXPECT_NE(refused.value.get<std::string>().find(has), std::string::npos)
        << refused.value.dump();
  }
  EXPECT_EQ(bytes(), before);
}

TEST_F(LibraryPage, PagesTheRevealsAClueMayBeLinkedTo) {
  const auto before = bytes();
  const auto clue_at = [&](std::int64_t anchor_id) {
    return **db::query_int64(db, "SELECT id FROM foreshadow_registry_clues WHERE anchor_id = " +
                                     std::to_string(anchor_id));
  };
  const auto reveal = [&](const std::string& title) {
    return **db::query_int64(
        db, "SELECT id FROM foreshadow_registry_reveals WHERE title = '" + title + "'");
  };
  // The clue of chapter 5 leads to 揭示5: the later reveals and the one not yet written remain.
  const auto clue = clue_at(pair_at[5].first);
  // extra is laid over the defaults of this one clue and two choices a read. The labels are pulled
  // out so that the order and the number of choices can be compared at once.
  const auto choices = [&](Json extra) {
    Json args = {{"clueIds", {clue}}, {"count", 2}};
    args.update(extra);
    auto a = call("foreshadow_library_choices", args);
    EXPECT_TRUE(a.ok) << args.dump() << a.value.dump();
    std::vector<std::string> labels;
    for (const auto& c : a.value["choices"]) labels.push_back(c["label"]);
    return std::pair{a.value, labels};
  };
  using Labels = std::vector<std::string>;
  auto [first, labels] = choices(Json::object());
  // 揭示5 lies after the clue in chapter 5, at 8 against 3, so it is missing here because of its
  // link and not because of its place.
  EXPECT_EQ(labels, (Labels{"第 10 章 · 揭示10", "第 15 章 · 揭示15"}));
  // all is the number of choices before a filter, total the number after it; the two part in the
  // searches below.
  EXPECT_EQ(first["all"], 4);
  EXPECT_EQ(first["total"], 4);
  EXPECT_EQ(first["pending"], 1);
  // The clue's passage starts at 3 and is two characters long, so its end is 5. That the chapter
  // is also 5 is a coincidence.
  EXPECT_EQ(first["start"], Json({{"chapter", 5}, {"end", 5}}));
  EXPECT_EQ(first["clueChapters"], Json({5}));
  EXPECT_EQ(first["session"], call("foreshadow_registry").value["session"]);
  EXPECT_EQ(first["choices"][0], Json({{"id", reveal("揭示10")},
                                       {"title", "揭示10"},
                                       {"chapterId", ids[9]},
                                       {"chapter", 10},
                                       {"quote", "揭示"},
                                       {"start", 8},
                                       {"label", "第 10 章 · 揭示10"},
                                       {"state", "normal"}}));
  std::vector<std::int64_t> named;
  for (const auto& p : first["placed"]) named.push_back(p["number"]);
  // placed names the chapters of this page's two choices, not chapter 20, which comes with the
  // next page.
  EXPECT_EQ(named, (std::vector<std::int64_t>{10, 15}));
  EXPECT_FALSE(first.contains("registry"));

  // The planned reveal comes after the written ones, though it has no chapter and no state.
  auto [rest, rest_labels] = choices({{"offset", 2}});
  EXPECT_EQ(rest_labels, (Labels{"第 20 章 · 揭示20", "待定 · 待揭示"}));
  EXPECT_EQ(rest["choices"][1]["chapterId"], nullptr);
  EXPECT_EQ(rest["choices"][1]["chapter"], nullptr);
  EXPECT_EQ(rest["choices"][1]["state"], nullptr);
  // An offset past the last choice gives an empty list, not an error.
  EXPECT_EQ(choices({{"offset", 9}}).first["choices"], Json::array());

  // The search: every part in the label or the quote, white space left out of both.
  for (const auto& [query, want] :
       std::vector<std::pair<std::string, Labels>>{{"15", {"第 15 章 · 揭示15"}},
                                                   {"第 20　章", {"第 20 章 · 揭示20"}},
                                                   {"待揭示", {"待定 · 待揭示"}},
                                                   {"揭示 20", {"第 20 章 · 揭示20"}},
                                                   {"雾港", {}}}) {
    auto [found, got] = choices({{"query", query}});
    EXPECT_EQ(got, want) << query;
    EXPECT_EQ(found["total"], static_cast<std::int64_t>(want.size())) << query;
    EXPECT_EQ(found["all"], 4) << query;
  }
  EXPECT_EQ(choices({{"chapterId", ids[14]}}).second, (Labels{"第 15 章 · 揭示15"}));
  EXPECT_EQ(choices({{"pending", true}}).second, (Labels{"待定 · 待揭示"}));
  // counts gives the number of choices for each chapter and leaves out the planned reveal, which
  // has no chapter. placed grows from two chapters to three, because chapter 20 is named in the
  // counts though its reveal is not on this page.
  auto counted = choices({{"counts", true}}).first;
  EXPECT_EQ(counted["counts"],
            Json::parse("[{\"id\":" + std::to_string(ids[9]) +
                        ",\"count\":1},{\"id\":" + std::to_string(ids[14]) +
                        ",\"count\":1},{\"id\":" + std::to_string(ids[19]) + ",\"count\":1}]"));
  EXPECT_EQ(counted["placed"].size(), 3u);
  // The clue of chapter 25 lies after every written reveal.
  EXPECT_EQ(
      (call("foreshadow_library_choices", {{"clueIds", {clue_at(lone_clue_anchor)}}, {"count", 10}})
           .value["all"]),
      1);

  // A reveal still among the choices answers the session; one that is not is refused.
  auto kept =
      call("foreshadow_library_choices", {{"clueIds", {clue}}, {"revealId", reveal("揭示20")}});
  // With revealId the command merely confirms one choice: the answer holds the session and no
  // rows.
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  EXPECT_EQ(kept.value, Json({{"session", first["session"]}}));
  // The first reveal is already linked to the clue, the second lies in chapter 10, before the clue
  // in chapter 25, and the third does not exist. All three get the same message.
  for (const auto& [clues, id] : std::vector<std::pair<Json, std::int64_t>>{
           {Json({clue}), reveal("揭示5")},
           {Json({clue_at(lone_clue_anchor)}), reveal("揭示10")},
           {Json({clue}), 999999}}) {
    auto gone = call("foreshadow_library_choices", {{"clueIds", clues}, {"revealId", id}});
    ASSERT_FALSE(gone.ok) << id;
    EXPECT_EQ(gone.value, "可选的揭示已变化，请重新打开后选择。");
  }

  // The limits are tried one step outside: 0 and 101 choices, offset -1, a search of 101
  // characters. A chapter and pending exclude each other, as a planned reveal lies in no chapter.
  for (const auto& [extra, has] : std::vector<std::pair<Json, std::string>>{
           {Json({{"count", 0}}), "可选揭示一次读 1 到 100 条"},
           {Json({{"count", 101}}), "可选揭示一次读 1 到 100 条"},
           {Json({{"count", 1}, {"offset", -1}}), "可选揭示的起点不能小于 0"},
           {Json({{"count", 1}, {"query", std::string(101, 'a')}}), "伏笔搜索一次最多 100 个字"},
           {Json({{"count", 1}, {"chapterId", ids[9]}, {"pending", true}}),
            "可选揭示只能按一章筛选，或只看待揭示的，不能两样都要"},
           {Json({{"count", 1}, {"pending", "yes"}}), "pending"},
           {Json({{"count", "1"}}), "count"},
           {Json({{"revealId", "1"}}), "revealId"}}) {
    Json args = {{"clueIds", {clue}}};
    args.update(extra);
    auto refused = call("foreshadow_library_choices", args);
    ASSERT_FALSE(refused.ok) << args.dump();
    EXPECT_NE(refused.value.get<std::string>().find(has), std::string::npos)
        << refused.value.dump();
  }
  // The same limits from within: 100 choices and a search of 100 characters are accepted together.
  EXPECT_TRUE(call("foreshadow_library_choices",
                   {{"clueIds", {clue}}, {"count", 100}, {"query", std::string(100, 'a')}})
                  .ok);
  EXPECT_EQ(bytes(), before);
}

TEST_F(LibraryPage, RefusesARequestThatIsNotOne) {
  const auto before = bytes();
  // Both ends of a stretch count, so 1 to 401 is 401 chapters and one too many. A stretch past the
  // last chapter is not among the refusals:
  // CutsTheChaptersAtTheLastOneAndAnswersABookThatFitsWhole expects 31 to 40 to be answered with
  // no cells.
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
      {"a search of 101 characters",
       {{"mode", "fulfilled"},
        {"count", 1},
        {"from", 1},
        {"to", 2},
        {"query", std::string(101, 'a')}},
       "伏笔搜索一次最多 100 个字"},
      {"a search of a number",
       {{"mode", "fulfilled"}, {"count", 1}, {"from", 1}, {"to", 2}, {"query", 3}},
       "query"},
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
  EXPECT_TRUE(call("foreshadow_library_page", {{"mode", "fulfilled"},
                                               {"count", 1},
                                               {"from", 1},
                                               {"to", 2},
                                               {"query", std::string(100, 'a')}})
                  .ok)
      << "a search of 100 characters is fine";
  // draftId names a draft that has to exist. It is separate from the open draft, which call()
  // takes as its third argument; a wrong one there, as in the next check, is answered as a switch
  // of book or draft.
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
