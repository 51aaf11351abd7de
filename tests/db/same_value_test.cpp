// Two columns of a row compared in the program, against SQL's own IS on
// the same values.
#include <gtest/gtest.h>

#include <string>

#include "db/sqlite.h"

namespace quillstead::db {
namespace {

TEST(SameValue, AgreesWithSqlIs) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  const char* pairs[] = {
      "'林默', '林默'",
      "'林默', '林墨'",
      "'林默', NULL",
      "NULL, NULL",
      "'', ''",
      "'', NULL",
      "1, 1",
      "1, 1.0",
      "1, 2",
      "'1', 1",
      "x'61', 'a'",
      "x'61', x'61'",
      "'ab', 'abc'",
      "randomblob(0), ''",
      "2.5, 2.5",
      "'a' || char(0), 'a'",
      // Integers past a double's exact range against the nearest double.
      "9007199254740993, 9007199254740992.0",
      "9007199254740992, 9007199254740992.0",
      "9223372036854775807, 9223372036854775808.0",
      "-9223372036854775808, -9223372036854775808.0",
      "3, 3.5",
  };
  for (const char* pair : pairs) {
    SCOPED_TRACE(pair);
    auto st = conn->prepare(std::string("WITH p(a, b) AS (VALUES (") + pair +
                            ")) SELECT a, b, a IS b FROM p");
    ASSERT_TRUE(st) << st.error().debug();
    auto row = st->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(same_value(*st, 0, 1), st->int64(2) != 0);
    EXPECT_EQ(same_value(*st, 1, 0), st->int64(2) != 0);
  }
}

}  // namespace
}  // namespace quillstead::db
