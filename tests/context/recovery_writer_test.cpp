#include "context/recovery_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fixture_book.h"
#include "work/connection.h"

namespace quillstead::context {
namespace {

TEST(RecoveryGeneration, RisesStrictlyWhateverTheClockDoes) {
  // Offsets from a base above every generation handed out so far.
  const std::int64_t base = static_cast<std::int64_t>(next_generation(0)) + 1000;
  struct Case {
    std::int64_t clock;  // offset of the reading from base
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 0},     // first reading: the clock itself
      {0, 1},     // clock stands still
      {0, 2},     // and again
      {-500, 3},  // clock set back
      {10, 10},   // clock ahead of the last generation
      {10, 11},   // same microsecond as the previous run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_generation(base + c.clock), static_cast<std::uint64_t>(base + c.expected))
        << "clock " << c.clock;
  }
  // A reading before 1970 counts as 0, which is below the last generation.
  EXPECT_EQ(next_generation(-base), static_cast<std::uint64_t>(base + 12));
}

TEST(RecoveryGeneration, WritersBuiltTogetherDiffer) {
  const auto clock_before = static_cast<std::uint64_t>(system_clock_micros());
  auto first = new_recovery_writer({}, 1, 7);
  auto second = new_recovery_writer({}, 1, 7);
  EXPECT_GE(first.generation, clock_before);
  EXPECT_GT(second.generation, first.generation);
  EXPECT_FALSE(first.written);
  EXPECT_EQ(first.draft_id, 1);
  EXPECT_EQ(first.chapter_id, 7);
}

class RecoveryWriterTest : public quillstead::testing::FixtureBook {
 protected:
  RecoveryWriterTest() {
    quillstead::testing::exec_ok(conn,
                                 "INSERT INTO chapters (id, draft_id, title, sort) VALUES "
                                 "(5, 1, '一', 1)");
    book.path = path;
    book.draft_file = path;
    book.draft_id = 1;
  }

  RecoveryWriter writer() {
    auto opened = open_recovery_writer(book, 1, 5);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug());
    return std::move(*opened);
  }

  struct Row {
    std::string text;
    std::string request_id;
    std::int64_t generation = 0;
    bool operator==(const Row&) const = default;
  };

  std::optional<Row> stored() {
    auto row = db::query_one(
        conn,
        "SELECT text, request_id, generation FROM ai_continue_recoveries "
        "WHERE draft_id = 1 AND chapter_id = 5",
        [](const db::Statement& st) {
          return Row{st.get<std::string>(0), st.get<std::string>(1), st.get<std::int64_t>(2)};
        });
    EXPECT_TRUE(row) << (row ? "" : row.error().debug());
    return row ? *row : std::nullopt;
  }

  static RecoverySave save(std::string text, std::string request) {
    return {std::move(text), "{}", "{}", "prose", std::move(request), std::nullopt, 1};
  }

  work::OpenBook book;
};

TEST_F(RecoveryWriterTest, AnOlderRunNeverReplacesANewerOne) {
  auto older = writer();
  auto newer = writer();
  const auto gen = [](const RecoveryWriter& w) { return static_cast<std::int64_t>(w.generation); };
  ASSERT_TRUE(save_recovery(newer, save("新的开头", "r-new")));
  EXPECT_TRUE(newer.written);
  // The older run's first and later saves both leave the newer row as it is.
  ASSERT_TRUE(save_recovery(older, save("旧的", "r-old")));
  ASSERT_TRUE(save_recovery(older, save("旧的更多", "r-old")));
  EXPECT_EQ(stored(), (Row{"新的开头", "r-new", gen(newer)}));
  ASSERT_TRUE(save_recovery(newer, save("新的开头和后文", "r-new")));
  EXPECT_EQ(stored(), (Row{"新的开头和后文", "r-new", gen(newer)}));
  // A later run takes the chapter's row over.
  auto latest = writer();
  ASSERT_TRUE(save_recovery(latest, save("再来", "r-latest")));
  EXPECT_EQ(stored(), (Row{"再来", "r-latest", gen(latest)}));
}

TEST_F(RecoveryWriterTest, OpensTheFileOfTheDraft) {
  // Draft 2 is current and lives in a file of its own; draft 1 stays in the main file.
  const auto other = dir.path() / "稿.dirad";
  auto other_conn = quillstead::testing::make_book(other);
  quillstead::testing::exec_ok(other_conn,
                               "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', "
                               "'二稿', 1); INSERT INTO chapters (id, draft_id, title, sort) "
                               "VALUES (5, 2, '一', 1)");
  book.draft_file = other;
  book.draft_id = 2;
  struct Case {
    std::int64_t draft;
    db::Connection* holder;
  };
  for (const Case c : {Case{2, &other_conn}, Case{1, &conn}}) {
    auto opened = open_recovery_writer(book, c.draft, 5);
    ASSERT_TRUE(opened) << opened.error().debug();
    ASSERT_TRUE(save_recovery(*opened, save("草", "r")));
    auto count = db::query_one(
        *c.holder, "SELECT count(*) FROM ai_continue_recoveries WHERE draft_id = ?1",
        [](const db::Statement& st) { return st.get<std::int64_t>(0); }, c.draft);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1) << "draft " << c.draft;
  }
}

TEST_F(RecoveryWriterTest, AMissingFileIsNotCreated) {
  book.path = dir.path() / "不在.dirad";
  book.draft_file = book.path;
  EXPECT_FALSE(open_recovery_writer(book, 1, 5));
  EXPECT_FALSE(std::filesystem::exists(book.path));
}

TEST_F(RecoveryWriterTest, AWriteWaitsTwoSecondsForTheLockThenFailsKeepingTheRow) {
  auto w = writer();
  ASSERT_TRUE(save_recovery(w, save("留着", "r")));
  quillstead::testing::exec_ok(conn, "BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(save_recovery(w, save("被挡", "r")));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kRecoveryBusyTimeoutMs - 100));
  quillstead::testing::exec_ok(conn, "ROLLBACK");
  auto row = stored();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text, "留着");
}

}  // namespace
}  // namespace quillstead::context
