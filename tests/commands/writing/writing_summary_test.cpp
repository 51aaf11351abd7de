// The writing day's figures and the note for tomorrow: the day sums as the
// week chart reads them, and both commands through the running application
// on a real book whose screenplay draft lives in a companion file.
#include "overview/writing_summary.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using overview::DaySums;

// Sums are keyed by days ago, 0 being today, and weekdays run from Monday as 0, so k days ago
// falls in slot weekday - k. On weekday 3, {1, 500} and {2, 300} fill slots 2 and 1 and give a
// week of 800. A today without words does not end the streak, which then starts from yesterday and
// is 2.
TEST(WritingDays, SumsBecomeTheWeekAndTheStreak) {
  struct Case {
    const char* name;
    DaySums sums;
    int weekday;
    std::int64_t today, week, streak;
    // A negative day counts as 0 in the week too: 20, -40 and 300 give 320, not 280. In the Sunday
    // case the sum from 7 days ago is outside the week, which stays 28, yet it lengthens the
    // streak to 8.
    std::array<std::int64_t, 7> weekdays;
  } cases[] = {
      {"no log", {}, 3, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
      {"yesterday and the day before, nothing yet today",
       {{1, 500}, {2, 300}},
       3,
       0,
       800,
       2,
       {0, 300, 500, 0, 0, 0, 0}},
      {"today too", {{0, 20}, {1, 500}, {2, 300}}, 3, 20, 820, 3, {0, 300, 500, 20, 0, 0, 0}},
      {"a day of deleting shows 0 and breaks the run",
       {{0, 20}, {1, -40}, {2, 300}},
       2,
       20,
       320,
       1,
       {300, 0, 20, 0, 0, 0, 0}},
      {"a gap breaks the run", {{0, 5}, {2, 9}}, 6, 5, 14, 1, {0, 0, 0, 0, 9, 0, 5}},
      {"Monday: today first, six zeros", {{0, 7}, {1, 8}}, 0, 7, 7, 2, {7, 0, 0, 0, 0, 0, 0}},
      {"Sunday: the whole week",
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}},
       6,
       1,
       28,
       8,
       {7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    const auto s = overview::summarize_days(c.sums, c.weekday);
    EXPECT_EQ(s.today, c.today) << c.name;
    EXPECT_EQ(s.week, c.week) << c.name;
    EXPECT_EQ(s.streak, c.streak) << c.name;
    EXPECT_EQ(s.weekdays, c.weekdays) << c.name;
    EXPECT_EQ(s.weekday, c.weekday) << c.name;
  }
}

// A line break becomes one space, with CRLF taken as a single break, so a blank line inside leaves
// two spaces. Trimming covers full-width spaces as well.
TEST(TomorrowNote, IsOneTrimmedLineOfAtMost200Characters) {
  // Mixes one-byte and three-byte characters so that a limit in bytes would show: the 200
  // characters kept are 50 letters and 150 of 字, which is 500 bytes.
  const std::string long_text = std::string(50, 'a') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "字";
    return s;
  }();
  std::string first_200 = std::string(50, 'a');
  for (int i = 0; i < 150; ++i) first_200 += "字";
  struct Case {
    const char* name;
    std::string text;
    std::string note;
  } cases[] = {
      {"spaces, a CRLF break and trailing breaks", "  写到决战\r\n再改开头\n\n",
       "写到决战 再改开头"},
      {"a blank line inside", "甲\n\n乙", "甲  乙"},
      {"full-width spaces around", "　明天　\n", "明天"},
      {"nothing", " \n ", ""},
      {"250 characters", long_text, first_200},
  };
  for (const auto& c : cases)
    EXPECT_EQ(overview::normalize_tomorrow_note(c.text), c.note) << c.name;
}

// Gives the book a second draft stored in a companion file, so that the tests can place log rows
// in either file and see which ones the commands add up.
class WritingSummary : public testing::BookCommandsTest {
 protected:
  fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto id = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(id.ok) << id.value.dump();
    // The companion's file name and the draft numbers used in the tests depend on this id being 2.
    ASSERT_EQ(id.value, 2);
    ASSERT_TRUE(fs::exists(companion));
  }
  // Opens a connection for this one statement and closes it on return, so none stays on a file
  // that a test later moves. A failed ASSERT here leaves just this helper, not the test.
  void on(const fs::path& file, const std::string& sql) {
    auto c = db::Connection::open(file, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    c->set_busy_timeout(5000);
    testing::exec_ok(*c, sql);
  }
  // The day is computed by SQLite in local time. The sign is turned round, so 2 gives '-2 day' and
  // -1 gives '1 day', which is tomorrow. The closing semicolon lets several rows be joined into
  // one script, and a row already there for that day and draft is overwritten.
  static std::string log_row(std::int64_t draft, int days_ago, int words) {
    return "INSERT INTO writing_log_drafts (day, draft_id, words) VALUES (date('now', 'localtime', "
           "'" +
           std::to_string(-days_ago) + " day'), " + std::to_string(draft) + ", " +
           std::to_string(words) + ") ON CONFLICT DO UPDATE SET words = excluded.words;";
  }
  // Reads the main file, whichever draft is current. No row gives nullopt, while a stored empty
  // note gives an empty string, and the tests rely on that difference.
  std::optional<std::string> stored_note() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto v = db::query_text(*c, "SELECT value FROM meta WHERE key = 'tomorrow_note'");
    return v ? *v : std::nullopt;
  }
};

TEST_F(WritingSummary, AddsEveryDraftWhereverItIsStored) {
  auto none = call("writing_summary");
  ASSERT_TRUE(none.ok) << none.value.dump();
  EXPECT_EQ(none.value["today"], 0);
  EXPECT_EQ(none.value["streak"], 0);
  EXPECT_EQ(none.value["weekdays"], Json({0, 0, 0, 0, 0, 0, 0}));

  // The 999 words lie on tomorrow's date and must appear nowhere in the answer.
  on(book, log_row(1, 0, 100) + log_row(1, 1, 500) + log_row(1, 2, 300) + log_row(1, -1, 999));
  // Today is 100 from the main file plus 50 from here, so 150. The -400 three days ago ends the
  // streak at 3.
  on(companion, log_row(2, 0, 50) + log_row(2, 3, -400) + log_row(1, 0, 7000));
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 2}}).ok);
  // The companion's rows of another draft are not its own and do not count.
  auto a = call("writing_summary", Json::object(), 2);
  ASSERT_TRUE(a.ok) << a.value.dump();
  // SQLite numbers Sunday as 0. Adding 6 and taking the rest by 7 makes Monday 0 and Sunday 6.
  auto weekday = [&] {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    return **db::query_int64(*c, "SELECT (strftime('%w', 'now', 'localtime') + 6) % 7");
  }();
  const std::map<std::int64_t, std::int64_t> by_day = {{0, 150}, {1, 500}, {2, 300}};
  Json weekdays = Json::array();
  std::int64_t week = 0;
  // The expected week depends on the day the test runs. On a Wednesday, weekday 2, the slots start
  // 300, 500, 150 and the week is 950; on a Monday just today's 150 is left. Days still to come
  // stay 0.
  for (std::int64_t k = 0; k < 7; ++k) {
    std::int64_t w = 0;
    if (k <= weekday && by_day.contains(weekday - k)) w = by_day.at(weekday - k);
    weekdays.push_back(w);
    week += w;
  }
  EXPECT_EQ(a.value, Json({{"today", 150},
                           {"week", week},
                           {"streak", 3},
                           {"weekdays", weekdays},
                           {"weekday", weekday},
                           {"note", ""}}));

  // A companion file that cannot be found leaves its draft out.
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 1}}, 2).ok);
  // Draft 1 was made current first, so the file being moved is not that of the current draft.
  fs::rename(companion, books / "别处.dirad");
  auto without = call("writing_summary");
  ASSERT_TRUE(without.ok) << without.value.dump();
  // Only the main file's 100 words remain, and the call succeeds all the same.
  EXPECT_EQ(without.value["today"], 100);
}

TEST_F(WritingSummary, TheNoteIsTheBooksAndWrittenOnlyWhenItChanges) {
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 2}}).ok);
  const auto untouched = bytes();
  // The text is reduced to an empty note before it is compared with what is stored. No note and an
  // empty one count as equal, so nothing is written.
  auto empty = call("save_tomorrow_note", {{"text", "  \n"}}, 2);
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  EXPECT_EQ(empty.value, "");
  EXPECT_EQ(bytes(), untouched) << "an empty note over none writes nothing";
  EXPECT_EQ(stored_note(), std::nullopt);

  // Saved while the screenplay draft is current: into the main file.
  auto saved = call("save_tomorrow_note", {{"text", " 写决战\r\n改开头\n\n"}}, 2);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value, "写决战 改开头");
  EXPECT_EQ(stored_note(), "写决战 改开头");
  // Taken after the first save, so that saving the same note again can be shown to leave the file
  // as it is.
  const auto once = bytes();
  ASSERT_TRUE(call("save_tomorrow_note", {{"text", "写决战 改开头"}}, 2).ok);
  EXPECT_EQ(bytes(), once) << "the same note twice writes once";

  auto home = call("home_summary", {{"includeForeshadow", false}}, 2);
  ASSERT_TRUE(home.ok) << home.value.dump();
  EXPECT_EQ(home.value["note"], "写决战 改开头");
  EXPECT_EQ(call("writing_summary", Json::object(), 2).value["note"], "写决战 改开头");

  ASSERT_TRUE(call("save_tomorrow_note", {{"text", std::string(250, 'x')}}, 2).ok);
  EXPECT_EQ(stored_note(), std::string(200, 'x')) << "a long note is cut, not refused";

  // Over an existing note the empty text is a change and is written: the row stays and holds an
  // empty string, unlike the untouched book above, which has no row.
  ASSERT_TRUE(call("save_tomorrow_note", {{"text", ""}}, 2).ok);
  EXPECT_EQ(stored_note(), "") << "an empty note replaces an older one";
}

TEST_F(WritingSummary, RefusalsWriteNothing) {
  ASSERT_TRUE(call("save_tomorrow_note", {{"text", "旧的"}}).ok);
  const auto before = bytes();
  struct Case {
    const char* cmd;
    // Sent as they stand through the application, not through the fixture's helper, so that
    // bookPath can be left out or point elsewhere.
    Json args;
    std::string has;
  } cases[] = {
      {"save_tomorrow_note", {{"bookPath", book.string()}}, "text"},
      {"save_tomorrow_note", {{"bookPath", book.string()}, {"text", 5}}, "text"},
      {"save_tomorrow_note", {{"text", "新的"}}, "bookPath"},
      {"writing_summary", Json::object(), "bookPath"},
      {"save_tomorrow_note",
       {{"bookPath", (books / "别的.dirad").string()}, {"text", "新的"}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"writing_summary",
       {{"bookPath", (books / "别的.dirad").string()}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (const auto& c : cases) {
    auto a = app.call("main", c.cmd, c.args);
    ASSERT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
    // Just a part of the message is compared. A text of the wrong type, the number 5, must be
    // refused with the argument's name just as a missing one is.
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos) << a.value.dump();
  }
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(stored_note(), "旧的");
  ASSERT_TRUE(app.call("main", "close_book").ok);
  // Once the book is closed, both commands answer that no book is open.
  EXPECT_EQ(call("writing_summary").value, "还没有打开任何书");
  EXPECT_EQ(call("save_tomorrow_note", {{"text", "新的"}}).value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands
