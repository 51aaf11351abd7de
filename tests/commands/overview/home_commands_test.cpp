// The mention counts through the whole application, on a real book file: the
// index the card and chapter commands keep is what gets counted, only over
// live chapters of live drafts and live cards, and reading writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "overview/mention_counts.h"
#include "support/book_commands.h"
#include "support/fixture_book.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;

class MentionCounts : public testing::BookCommandsTest {
 protected:
  // A second connection to the book file the application has open. Tests use it to make changes
  // the commands would not make and to look at the stored rows.
  db::Connection side;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    side = std::move(*c);
    // The application may hold the file's lock for a moment. With this, the side connection waits
    // up to 5 seconds instead of failing at once.
    side.set_busy_timeout(5000);
  }
  Answer counts() { return call("mention_counts"); }
  // SQLite keeps the last row id per connection, so rows the application inserts cannot disturb
  // the id returned here.
  std::int64_t insert(const std::string& sql) {
    testing::exec_ok(side, sql);
    return side.last_insert_rowid();
  }
};

TEST_F(MentionCounts, CountsTheIndexOverLiveChaptersOfEveryDraftAndLiveCards) {
  EXPECT_EQ(counts().value, Json::object());

  const auto first = db::query_int64(side, "SELECT id FROM chapters WHERE draft_id = 1 LIMIT 1");
  // The query can fail or find no row, hence two checks here and two dereferences below.
  ASSERT_TRUE(first && *first);
  const auto chapter = std::to_string(**first);
  // Names lin twice and su once. The text is set by SQL, so no index rows exist for it until the
  // cards are created below.
  testing::exec_ok(side,
                   "UPDATE chapters SET content = '林远见苏晚，林远笑' WHERE id = " + chapter);
  const auto other_draft =
      std::to_string(insert("INSERT INTO drafts (kind, title, sort) VALUES ('novel', '外传', 2)"));
  const auto gone_draft = std::to_string(insert(
      "INSERT INTO drafts (kind, title, sort, deleted_at) VALUES ('novel', '弃稿', 3, 'x')"));
  insert("INSERT INTO chapters (title, sort, content, draft_id) VALUES ('外一', 0, '林远', " +
         other_draft + ")");
  insert("INSERT INTO chapters (title, sort, content, draft_id) VALUES ('弃一', 0, '苏晚苏晚', " +
         gone_draft + ")");
  insert(
      "INSERT INTO chapters (title, sort, content, draft_id, deleted_at) VALUES ('删', 9, "
      "'林远林远', 1, 'x')");

  // Creating cards rebuilds the index over every chapter row of the file.
  const auto lin = std::to_string(create("person", "林远"));
  const auto su = std::to_string(create("person", "苏晚"));
  create("place", "京城");
  auto stored = db::query_int64(side, "SELECT COUNT(*) FROM mentions");
  ASSERT_TRUE(stored && *stored);
  // Three rows from the edited chapter, one from the other draft, two from the deleted draft and
  // two from the deleted chapter make 8. The place is named nowhere and adds none.
  ASSERT_EQ(**stored, 8) << "rows of deleted chapters and drafts are indexed too";
  auto a = counts();
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Lin has two in the edited chapter and one in the other draft; su has one. The remaining four
  // rows are in deleted places. A card with no live mention is left out of the answer, not listed
  // with 0.
  EXPECT_EQ(a.value, Json({{lin, 3}, {su, 1}}));

  // A saved chapter is counted as it now reads.
  auto read = call("get_chapter", {{"chapterId", **first}});
  ASSERT_TRUE(read.ok) << read.value.dump();
  auto saved = call(
      "save_chapter",
      {{"chapterId", **first}, {"content", "林远"}, {"expectedHash", read.value["contentHash"]}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // The saved text names lin once, and the other draft still adds one, which makes 2. Su's only
  // live mention is gone, and her key with it.
  EXPECT_EQ(counts().value, Json({{lin, 2}}));

  // A card deleted behind the index's back still has rows; they do not count.
  testing::exec_ok(side, "UPDATE entities SET deleted_at = 'x' WHERE id = " + lin);
  EXPECT_EQ(counts().value, Json::object());
}

// The counts as they were first written, a join per row: what the faster
// query must answer, row for row.
std::vector<overview::MentionCount> counted_per_row(db::Connection& conn) {
  std::vector<overview::MentionCount> out;
  auto walked = db::for_each_row(
      conn,
      "SELECT m.entity_id, COUNT(*) FROM mentions m JOIN live_chapters c ON c.id = m.chapter_id "
      "JOIN entities e ON e.id = m.entity_id AND e.deleted_at IS NULL GROUP BY m.entity_id "
      "ORDER BY m.entity_id",
      [&](const db::Statement& row) {
        out.push_back({row.int64(0), row.int64(1)});
      });
  EXPECT_TRUE(walked);
  return out;
}

TEST_F(MentionCounts, AnswersAsAJoinPerRowWouldWhateverIsDeleted) {
  const auto lin = create("person", "林远");
  const auto su = create("person", "苏晚");
  const auto quiet = create("person", "无名");  // named nowhere
  const auto first = db::query_int64(side, "SELECT id FROM chapters WHERE draft_id = 1 LIMIT 1");
  ASSERT_TRUE(first && *first);
  const auto live = std::to_string(**first);
  const auto l = std::to_string(lin), s = std::to_string(su), q = std::to_string(quiet);
  // Rows are written here directly, as an index built elsewhere might hold
  // them; the side connection lets rows name what is not there.
  testing::exec_ok(side, "PRAGMA foreign_keys = OFF");
  // Adds n mentions of one card in one chapter at offsets that do not overlap: for n = 3 these are
  // 0 to 2, 3 to 5 and 6 to 8. Both ids are pasted in as SQL text, so a step can also pass one
  // that is not a number.
  auto rows = [&](const std::string& entity, const std::string& chapter, int n) {
    for (int i = 0; i < n; ++i)
      testing::exec_ok(side,
                       "INSERT INTO mentions (entity_id, chapter_id, start_offset, "
                       "end_offset) VALUES (" +
                           entity + ", " + chapter + ", " + std::to_string(i * 3) + ", " +
                           std::to_string(i * 3 + 2) + ")");
  };
  // The second argument is SQL text, not a value: "NULL" makes a live chapter and "'x'", with its
  // own quotes, a deleted one. Returns the new chapter's id.
  auto chapter_in = [&](const std::string& draft, const char* deleted) {
    return std::to_string(
        insert(std::string("INSERT INTO chapters (title, sort, content, draft_id, deleted_at) "
                           "VALUES ('章', 5, '', ") +
               draft + ", " + deleted + ")"));
  };
  const auto other_draft =
      std::to_string(insert("INSERT INTO drafts (kind, title, sort) VALUES ('novel', '外传', 2)"));
  const auto gone_draft = std::to_string(insert(
      "INSERT INTO drafts (kind, title, sort, deleted_at) VALUES ('novel', '弃稿', 3, 'x')"));

  // The steps build on each other. None is undone, so each comparison covers the new oddity
  // together with all those before it.
  struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"an empty index", [] {}},
      {"rows in a live chapter",
       [&] {
         rows(l, live, 3);
         rows(s, live, 1);
       }},
      {"a live chapter of another draft", [&] { rows(l, chapter_in(other_draft, "NULL"), 2); }},
      {"a deleted chapter",
       [&] {
         rows(l, chapter_in("1", "'x'"), 4);
         rows(s, chapter_in("1", "'x'"), 1);
       }},
      {"a chapter of a deleted draft", [&] { rows(s, chapter_in(gone_draft, "NULL"), 5); }},
      {"a chapter of a draft that is not there", [&] { rows(l, chapter_in("999", "NULL"), 2); }},
      {"a chapter that is not there", [&] { rows(l, "99999", 3); }},
      {"a chapter id below every chapter", [&] { rows(s, "-7", 2); }},
      {"a chapter removed from between two others",
       [&] {
         // The chapter created next gets a higher id, so deleting this one leaves a gap inside the
         // range of ids and not at its end. With foreign keys off, its three mentions stay behind
         // and must not be counted.
         const auto removed = chapter_in("1", "NULL");
         rows(l, removed, 3);
         rows(s, chapter_in("1", "NULL"), 1);
         testing::exec_ok(side, "DELETE FROM chapters WHERE id = " + removed);
       }},
      {"a chapter id that is text", [&] { rows(s, "'第一'", 2); }},
      {"a card that is not there", [&] { rows("99998", live, 2); }},
      {"a card whose every row is in dead chapters", [&] { rows(q, chapter_in("1", "'x'"), 2); }},
      {"a deleted card",
       [&] { testing::exec_ok(side, "UPDATE entities SET deleted_at = 'x' WHERE id = " + s); }},
  };
  for (const auto& step : steps) {
    // Both queries run on the same connection after each change, and the step's name tells which
    // kind of row made them disagree.
    step.change();
    auto fast = overview::count_mentions(side);
    ASSERT_TRUE(fast) << step.name;
    EXPECT_EQ(*fast, counted_per_row(side)) << step.name;
  }
  // Su had two mentions in live chapters by now, one beside lin's three and one after the removed
  // chapter. The last step deleted her card, so she is missing below.
  auto last = overview::count_mentions(side);
  ASSERT_TRUE(last);
  // Three live rows plus two in the other draft; the rest is not counted.
  EXPECT_EQ(*last, (std::vector<overview::MentionCount>{{lin, 5}}));
  // Inside a transaction of the caller's, as one statement would be.
  testing::exec_ok(side, "BEGIN");
  // SQLite does not allow a transaction to be begun inside another, so the count has to work when
  // its caller already has one open.
  auto within = overview::count_mentions(side);
  testing::exec_ok(side, "COMMIT");
  // Checked after the commit, so that a failure here does not leave the transaction open.
  ASSERT_TRUE(within);
  EXPECT_EQ(*within, *last);
}

TEST_F(MentionCounts, RefusalsAnswerTheirTextAndReadingWritesNothing) {
  create("person", "林远");
  // Taken after the card is created, so that any later difference in the file must come from the
  // counting calls or the refusals.
  const auto before = bytes();
  EXPECT_TRUE(counts().ok);
  // An empty text means the wording is not fixed. The answer must then be a string that names
  // activeDraftId, the missing argument.
  struct Case {
    const char* name;
    Json args;
    std::string text;
  } cases[] = {
      {"another draft",
       {{"bookPath", book.string()}, {"activeDraftId", 2}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"another book",
       {{"bookPath", (book.parent_path() / "别的.dirad").string()}, {"activeDraftId", 1}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"no draft", {{"bookPath", book.string()}}, ""},
  };
  for (const auto& c : cases) {
    // Goes past the fixture's own call helper, which fills in the current book and draft, so that
    // the arguments arrive exactly as each case gives them.
    auto a = app.call("main", "mention_counts", c.args);
    EXPECT_FALSE(a.ok) << c.name;
    if (!std::string(c.text).empty())
      EXPECT_EQ(a.value, c.text) << c.name;
    else
      EXPECT_TRUE(a.value.is_string() &&
                  a.value.get<std::string>().find("activeDraftId") != std::string::npos)
          << a.value.dump();
  }
  EXPECT_EQ(bytes(), before);
  ASSERT_TRUE(app.call("main", "close_book").ok);
  // The application is still running but has no book open, and that gets a text of its own instead
  // of an empty count.
  EXPECT_EQ(counts().value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands
