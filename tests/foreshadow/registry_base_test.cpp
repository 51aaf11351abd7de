/*
 * Checks that a unit of work commits when it owns the transaction, rolls back when its function
 * fails, and leaves the outcome to the caller who has already begun one. Row counts in a small
 * table and the connection's transaction flag show the result. A counter is checked for
 * consecutive values.
 */
#include "foreshadow/registry_base.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"

namespace quillstead::foreshadow {
namespace {

using testing::exec_ok;

class RunInTransaction : public testing::FixtureBook {
 protected:
  void SetUp() override { exec_ok(conn, "CREATE TABLE t(v INTEGER)"); }
  // Gives -1 when the query fails, so a failure cannot pass for an empty table.
  std::int64_t rows() {
    auto n = db::query_one(conn, "SELECT count(*) FROM t",
                           [](const db::Statement& s) { return s.int64(0); });
    return n && *n ? **n : -1;
  }
};

TEST_F(RunInTransaction, CommitsAloneAndRollsBackOnFailure) {
  auto ok =
      run_in_transaction(conn, [&]() { return db::execute(conn, "INSERT INTO t VALUES (1)"); });
  ASSERT_TRUE(ok.has_value());
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(rows(), 1);

  // The insert of 2 succeeds before the error is returned, so a count still at 1 shows that it was
  // undone.
  auto failed = run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    if (auto r = db::execute(conn, "INSERT INTO t VALUES (2)"); !r) return r;
    return std::unexpected(text_error(kRegistryStale));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().data(), kRegistryStale);
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(rows(), 1);
}

TEST_F(RunInTransaction, JoinsTheCallersTransaction) {
  exec_ok(conn, "BEGIN");
  auto ok =
      run_in_transaction(conn, [&]() { return db::execute(conn, "INSERT INTO t VALUES (1)"); });
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(conn.in_transaction());  // left to the caller
  exec_ok(conn, "ROLLBACK");
  EXPECT_EQ(rows(), 0);
}

TEST(ForeshadowCounter, HandsOutIncreasingValues) {
  const auto a = take_foreshadow_counter();
  const auto b = take_foreshadow_counter();
  EXPECT_GE(a, 1U);
  EXPECT_EQ(b, a + 1);
}

}  // namespace
}  // namespace quillstead::foreshadow
