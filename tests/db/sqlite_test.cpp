// The statement cache of a connection: what it hands out, what it counts, and
// what happens to statements still out when the connection goes.
#include "db/sqlite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/row_sink.h"
#include "support/busy_timeout.h"
#include "support/temp_dir.h"

namespace quillstead::db {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open_memory();
    ASSERT_TRUE(c);
    conn = std::move(*c);
    ASSERT_TRUE(
        conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                  "INSERT INTO t (v) VALUES ('甲'), ('乙'), ('丙');"));
  }
  Connection conn;
};

TEST_F(StatementCacheTest, ASecondUseOfATextPreparesNothing) {
  const auto before = conn.prepare_count();
  for (int i = 0; i < 3; ++i) {
    auto st = conn.cached("SELECT v FROM t WHERE id = ?1");
    ASSERT_TRUE(st);
    st->bind(1, 2);
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->text(0), "乙");
  }
  EXPECT_EQ(conn.prepare_count(), before + 1);
  // Plain prepares are counted too, and each prepares anew.
  ASSERT_TRUE(conn.prepare("SELECT 1"));
  ASSERT_TRUE(conn.prepare("SELECT 1"));
  EXPECT_EQ(conn.prepare_count(), before + 3);
}

// A statement left half-stepped and bound comes back to the next caller
// from the first row and with every parameter NULL.
TEST_F(StatementCacheTest, AHandedBackStatementIsResetAndUnbound) {
  constexpr std::string_view kSql = "SELECT v, ?1 IS NULL FROM t ORDER BY id";
  {
    auto st = conn.cached(kSql);
    ASSERT_TRUE(st);
    st->bind(1, 7);
    ASSERT_TRUE(st->step().value());
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->text(0), "乙");
  }
  auto st = conn.cached(kSql);
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->text(0), "甲");
  EXPECT_EQ(st->int64(1), 1);
}

// A text bound in place is stored as it is, an empty one as the empty text
// and not NULL, and the statement is run again with another text.
TEST_F(StatementCacheTest, ATextBoundInPlaceIsStoredAsItIs) {
  const std::string with_nul("丁\0戊", 7);
  for (const std::string_view text :
       {std::string_view(with_nul), std::string_view(), std::string_view("己")}) {
    auto st = conn.cached("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(st);
    st->bind_static(1, text);
    ASSERT_TRUE(st->run());
  }
  auto st = conn.cached(
      "SELECT CASE WHEN v IS NULL THEN 'NULL' ELSE hex(v) END FROM t WHERE id > 3 ORDER BY id");
  ASSERT_TRUE(st);
  std::vector<std::string> stored;
  while (st->step().value()) stored.push_back(st->text(0));
  EXPECT_EQ(stored, (std::vector<std::string>{"E4B88100E6888A", "", "E5B7B1"}));
}

// Left running, a read would keep its lock on the file and shut out every
// other connection's commit.
TEST(StatementCache, AHandedBackReadLeavesTheFileFreeForOtherWriters) {
  testing::TempDir dir;
  const auto path = dir.path() / "t.db";
  auto reader = Connection::open(path, Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('甲'), ('乙');"));
  auto writer = Connection::open(path, Connection::Mode::ReadWrite);
  ASSERT_TRUE(writer);
  writer->set_busy_timeout(0);
  {
    auto st = reader->cached("SELECT v FROM t");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->step().value());
    EXPECT_FALSE(writer->exec("INSERT INTO t VALUES ('丙')"));  // the read holds the file
  }
  EXPECT_TRUE(writer->exec("INSERT INTO t VALUES ('丙')"));
}

TEST_F(StatementCacheTest, ATextInUseIsPreparedAfreshForTheSecondCaller) {
  constexpr std::string_view kSql = "SELECT v FROM t WHERE id >= ?1 ORDER BY id";
  auto outer = conn.cached(kSql);
  ASSERT_TRUE(outer);
  outer->bind(1, 1);
  ASSERT_TRUE(outer->step().value());
  const auto before = conn.prepare_count();
  {
    auto inner = conn.cached(kSql);
    ASSERT_TRUE(inner);
    inner->bind(1, 3);
    ASSERT_TRUE(inner->step().value());
    EXPECT_EQ(inner->text(0), "丙");
  }
  EXPECT_EQ(conn.prepare_count(), before + 1);
  // The outer one went on undisturbed.
  ASSERT_TRUE(outer->step().value());
  EXPECT_EQ(outer->text(0), "乙");
}

TEST_F(StatementCacheTest, FailuresComeBackAsValuesAndAreNotKept) {
  auto bad = conn.cached("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().data().find("nope"), std::string::npos);
  const auto before = conn.prepare_count();
  EXPECT_FALSE(conn.cached("SELECT nope FROM t"));
  EXPECT_EQ(conn.prepare_count(), before);  // failed prepares count nothing
  auto dup = conn.cached("INSERT INTO t (id, v) VALUES (1, '重')");
  ASSERT_TRUE(dup);
  EXPECT_FALSE(dup->run());
}

// A statement run to its end starts over at the next bind or run, so a
// caller may run it again without resetting it first.
TEST_F(StatementCacheTest, AStatementRunsAgainWithoutAReset) {
  const auto count = [&] {
    return query_one(conn, "SELECT count(*) FROM t", [](const Statement& r) { return r.int64(0); })
        .value()
        .value_or(-1);
  };
  for (const bool from_cache : {true, false}) {
    SCOPED_TRACE(from_cache ? "cached" : "prepared");
    ASSERT_TRUE(conn.exec("DELETE FROM t"));
    auto made = from_cache ? conn.cached("INSERT INTO t (id, v) VALUES (?1, ?2)")
                           : conn.prepare("INSERT INTO t (id, v) VALUES (?1, ?2)");
    ASSERT_TRUE(made);
    auto& st = *made;
    ASSERT_TRUE(st.bind(1, 1).bind(2, "甲").run());
    ASSERT_TRUE(st.bind(1, 2).bind(2, "乙").run()) << "rebound without a reset";
    // A new cycle keeps the bindings it does not replace.
    ASSERT_TRUE(st.bind(1, 3).run());
    // Run again with nothing rebound: the same row again, which fails as a
    // duplicate rather than as a misuse, and the next cycle is clean.
    auto again = st.run();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().database_code(), SQLITE_CONSTRAINT);
    ASSERT_TRUE(st.bind(1, 4).run());
    // Callers that reset first are unchanged.
    st.reset();
    ASSERT_TRUE(st.bind(1, 5).bind(2, "戊").run());
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(query_one(conn, "SELECT group_concat(v, '') FROM (SELECT v FROM t ORDER BY id)",
                        [](const Statement& r) { return r.text(0); })
                  .value()
                  .value_or(""),
              "甲乙乙乙戊");
  }
}

// A run after a step that gave a row finishes that run rather than starting
// it again; a failed binding holds until reset().
TEST_F(StatementCacheTest, ARunFinishesAStepAndABadBindHoldsItsCycle) {
  ASSERT_TRUE(conn.exec("DELETE FROM t"));
  auto st = conn.cached("INSERT INTO t (v) VALUES (?1) RETURNING id");
  ASSERT_TRUE(st);
  st->bind(1, "甲");
  ASSERT_TRUE(st->step().value());
  ASSERT_TRUE(st->run());
  EXPECT_EQ(conn.changes(), 1);
  st->bind(1, "乙").bind(7, "无此参数");
  auto bad = st->run();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().database_code(), SQLITE_RANGE);
  EXPECT_FALSE(st->run()) << "the failed binding still stands";
  st->reset();
  st->bind(1, "丙");
  ASSERT_TRUE(st->run());
  EXPECT_EQ(
      query_all(conn, "SELECT v FROM t ORDER BY id", [](const Statement& r) { return r.text(0); })
          .value(),
      (std::vector<std::string>{"甲", "丙"}));
}

// The cache moves with the connection, and a statement still out when the
// connection closes is finalized when it comes back, not reused.
TEST_F(StatementCacheTest, StatementsOutliveAMoveAndAClose) {
  auto kept = conn.cached("SELECT count(*) FROM t");
  ASSERT_TRUE(kept);
  Connection moved = std::move(conn);
  ASSERT_TRUE(kept->step().value());
  EXPECT_EQ(kept->int64(0), 3);
  {
    auto again = moved.cached("SELECT v FROM t WHERE id = 1");
    ASSERT_TRUE(again);
  }
  const auto before = moved.prepare_count();
  ASSERT_TRUE(moved.cached("SELECT v FROM t WHERE id = 1"));
  EXPECT_EQ(moved.prepare_count(), before);
  moved.close();
  EXPECT_FALSE(moved.cached("SELECT 1"));
  kept->reset();  // the statement still works on the closing handle
  ASSERT_TRUE(kept->step().value());
  EXPECT_EQ(kept->int64(0), 3);
}

// Texts built from data cannot grow the cache without end: past its bound
// each is prepared afresh.
TEST_F(StatementCacheTest, TextsPastTheBoundArePreparedEachTime) {
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(conn.cached("SELECT " + std::to_string(i)));
  const auto before = conn.prepare_count();
  ASSERT_TRUE(conn.cached("SELECT 599"));
  ASSERT_TRUE(conn.cached("SELECT 599"));
  EXPECT_EQ(conn.prepare_count(), before + 2);
  ASSERT_TRUE(conn.cached("SELECT 0"));  // one of the kept ones
  EXPECT_EQ(conn.prepare_count(), before + 2);
}

TEST_F(StatementCacheTest, IntegerRowsGatheredInsideSqliteComeInTheOrderVisited) {
  ASSERT_TRUE(
      conn.exec("CREATE TABLE n (a INTEGER, b INTEGER);"
                "INSERT INTO n VALUES (3, -30), (1, 9007199254740993), (2, 20), (5, NULL);"));
  std::vector<std::int64_t> out = {7};  // appended to, not replaced
  ASSERT_TRUE(append_int_rows(conn, "SELECT qs_int_rows(?1, a, b) FROM n WHERE a < ?2", out, 4));
  EXPECT_EQ(out, (std::vector<std::int64_t>{7, 3, -30, 1, 9007199254740993, 2, 20}));
  out.clear();
  ASSERT_TRUE(append_int_rows(
      conn, "SELECT qs_int_rows(?1, a, b) FROM (SELECT * FROM n ORDER BY a DESC)", out));
  EXPECT_EQ(out, (std::vector<std::int64_t>{5, 0, 3, -30, 2, 20, 1, 9007199254740993}));
  // No row: nothing appended.
  ASSERT_TRUE(append_int_rows(conn, "SELECT qs_int_rows(?1, a) FROM n WHERE a > 9", out));
  EXPECT_EQ(out.size(), 8u);
}

TEST_F(StatementCacheTest, IntegerRowsNeedTheirVectorAndStayOutOfTheSchema) {
  // Unbound, or bound to anything but the vector, the function refuses.
  for (const char* sql : {"SELECT qs_int_rows(NULL, id) FROM t", "SELECT qs_int_rows(1, id) FROM t",
                          "SELECT qs_int_rows(id) FROM t"}) {
    auto st = conn.cached(sql);
    ASSERT_TRUE(st) << sql;
    EXPECT_FALSE(st->run()) << sql;
  }
  // A view or trigger of a file never reaches it.
  ASSERT_TRUE(conn.exec("CREATE VIEW gathered AS SELECT qs_int_rows(NULL, id) FROM t"));
  std::vector<std::int64_t> out;
  EXPECT_FALSE(append_int_rows(conn, "SELECT qs_int_rows(?1, 1) FROM gathered", out));
  EXPECT_TRUE(out.empty());
}

// Values of each kind reach the sink taking rows, in the order the query
// visits them; a sink that stops fails the query, as does no sink at all.
TEST_F(StatementCacheTest, RowsTakenInsideSqliteReachTheSinkOrFailTheQuery) {
  struct Collect final : RowSink {
    bool take(const RowValues& row) override {
      // The type before the text, which turns a blob into text.
      const std::string type = std::to_string(row.column_type(1));
      got.push_back(std::to_string(row.int64(0)) + "/" + type + ":" +
                    std::string(row.text_view(1)) + "/" +
                    (row.optional_int64(2) ? std::to_string(*row.optional_int64(2)) : "null"));
      return got.size() < stop_after;
    }
    std::vector<std::string> got;
    std::size_t stop_after = 99;
  } sink;
  ASSERT_TRUE(
      conn.exec("CREATE TABLE r (a INTEGER, b, c INTEGER);"
                "INSERT INTO r VALUES (2, '乙', NULL), (1, X'41', 7), (3, NULL, -1);"));
  constexpr std::string_view kTaken = "SELECT qs_rows(a, b, c) FROM (SELECT * FROM r ORDER BY a)";
  EXPECT_FALSE(execute(conn, kTaken));  // no sink
  {
    const TakingRows taking(sink);
    ASSERT_TRUE(execute(conn, kTaken));
    EXPECT_EQ(sink.got, (std::vector<std::string>{"1/4:A/7", "2/3:乙/null", "3/5:/-1"}));
    sink.got.clear();
    sink.stop_after = 1;
    EXPECT_FALSE(execute(conn, kTaken));
    EXPECT_EQ(sink.got.size(), 1u);
  }
  EXPECT_FALSE(execute(conn, kTaken));  // the sink gone with its scope
  EXPECT_EQ(sink.got.size(), 1u);
}

TEST_F(StatementCacheTest, TransactionsRunThroughTheCache) {
  for (int i = 0; i < 2; ++i) {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(execute(conn, "UPDATE t SET v = ?1 WHERE id = 1", "戊"));
    if (i == 0) {
      tx->rollback();
    } else {
      ASSERT_TRUE(tx->commit());
    }
  }
  const auto before = conn.prepare_count();
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(conn.prepare_count(), before);
  auto v = query_text(conn, "SELECT v FROM t WHERE id = 1");
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, "戊");
}

// The row helpers bind their arguments in order and read through the cache.
TEST_F(StatementCacheTest, RowHelpersBindInOrderAndReuseTheirStatements) {
  struct Row {
    std::int64_t id;
    std::string v;
  };
  auto read = [](const Statement& r) { return Row{r.int64(0), r.text(1)}; };
  constexpr std::string_view kBetween =
      "SELECT id, v FROM t WHERE id BETWEEN ?1 AND ?2 ORDER BY id";
  auto one = query_one(conn, kBetween, read, 2, 3);
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->v, "乙");
  auto none = query_one(conn, kBetween, read, 3, 2);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto all = query_all(conn, kBetween, read, 1, 3);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[2].v, "丙");

  const auto before = conn.prepare_count();
  ASSERT_TRUE(execute(conn, "UPDATE t SET v = ?2 WHERE id = ?1", 1, "丁"));
  ASSERT_TRUE(execute(conn, "UPDATE t SET v = ?2 WHERE id = ?1", 2, std::optional<std::string>{}));
  EXPECT_EQ(conn.prepare_count(), before + 1);
  EXPECT_EQ(query_value<std::string>(conn, "SELECT v FROM t WHERE id = ?1", 1).value(), "丁");
  EXPECT_EQ(query_text(conn, "SELECT v FROM t WHERE id = ?1", 2).value(), std::nullopt);
  EXPECT_EQ(query_int64(conn, "SELECT id FROM t WHERE v = ?1", "丙").value(), 3);
  EXPECT_EQ(query_int64(conn, "SELECT id FROM t WHERE v = ?1", "无").value(), std::nullopt);
  EXPECT_TRUE(exists(conn, "SELECT 1 FROM t WHERE id = ?1", 3).value());
  EXPECT_FALSE(exists(conn, "SELECT 1 FROM t WHERE id = ?1", 4).value());
}

// An error the callback returns ends the walk at that row and comes back as is.
TEST_F(StatementCacheTest, ForEachRowStopsOnTheCallbacksError) {
  std::vector<std::int64_t> seen;
  auto walked = for_each_row(conn, "SELECT id FROM t ORDER BY id",
                             [&](const Statement& r) -> std::expected<void, AppError> {
                               seen.push_back(r.int64(0));
                               if (seen.size() == 2)
                                 return std::unexpected(AppError::volume_not_found());
                               return {};
                             });
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error(), AppError::volume_not_found());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
  // The statement went back to the cache reset: nothing holds the table.
  EXPECT_TRUE(conn.exec("DROP TABLE t"));
}

// SQLite's failure is the application's Database error, with SQLite's own
// message as its text and the result codes kept beside it.
TEST_F(StatementCacheTest, FailuresAreDatabaseErrorsWithTheirCodes) {
  auto dup = execute(conn, "INSERT INTO t (id, v) VALUES (?1, ?2)", 1, "重");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(dup.error().text(), "读写书籍文件时出错：UNIQUE constraint failed: t.id");
  EXPECT_EQ(dup.error().database_code(), SQLITE_CONSTRAINT);
  EXPECT_EQ(dup.error().database_extended_code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  // The codes are no part of what the author sees or of equality.
  EXPECT_EQ(dup.error(), AppError::database("UNIQUE constraint failed: t.id"));
  EXPECT_EQ(dup.error().debug(), AppError::database("UNIQUE constraint failed: t.id").debug());

  auto bad = conn.exec("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().database_code(), SQLITE_ERROR);
  EXPECT_EQ(AppError::not_a_book().database_code(), 0);
}

// Connections take the default busy timeout when they open: a test sets it
// short and a locked file fails at once instead of after seconds.
// The rows a connection changes in the tables it watches, as (table, op,
// old rowid, new rowid); the old rowid of an insert and the new one of a
// delete are whatever SQLite passes and are not compared.
std::vector<std::string> listed(const Connection& conn, std::uint64_t from) {
  std::vector<std::string> out;
  auto changes = conn.row_changes_since(from);
  if (!changes) return {"none"};
  for (const RowChange& c : *changes) {
    const char* op = c.op == SQLITE_INSERT ? "insert" : c.op == SQLITE_UPDATE ? "update" : "delete";
    out.push_back(std::to_string(c.table) + " " + op + " " +
                  std::to_string(c.op == SQLITE_INSERT ? 0 : c.old_rowid) + " " +
                  std::to_string(c.op == SQLITE_DELETE ? 0 : c.new_rowid));
  }
  return out;
}

TEST(RowWatch, ListsEveryChangeToTheWatchedTablesRolledBackOrNot) {
  testing::TempDir dir;
  auto conn = Connection::open(dir.path() / "w.db", Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec(
      "CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
      "CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id) ON DELETE CASCADE);"
      "CREATE TABLE other (id INTEGER PRIMARY KEY);"
      "CREATE TRIGGER bump AFTER INSERT ON other BEGIN UPDATE a SET v = v || '!' WHERE id = 1; END;"
      "PRAGMA foreign_keys = ON;"
      "INSERT INTO a (id, v) VALUES (1, 'x'), (2, 'y'), (3, 'z'); INSERT INTO b VALUES (6, NULL), "
      "(7, 2);"));
  EXPECT_EQ(listed(*conn, 0), std::vector<std::string>{"none"});  // no watch yet
  conn->watch_rows({"a", "b"});
  const std::uint64_t start = conn->rows_watched();
  EXPECT_TRUE(listed(*conn, start).empty());
  ASSERT_TRUE(conn->exec("UPDATE a SET v = 'x2' WHERE id = 1; INSERT INTO other VALUES (1);"));
  {
    auto tx = Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn->exec("UPDATE a SET id = 9 WHERE id = 3"));
  }  // rolled back, still listed
  ASSERT_TRUE(
      conn->exec("INSERT OR REPLACE INTO a (id, v) VALUES (4, 'z');"  // deletes row 3 for its v
                 "DELETE FROM a WHERE id = 2;"                        // and b's row 7 after it
                 "DELETE FROM b;"));
  const std::vector<std::string> want = {
      "0 update 1 1", "0 update 1 1", "0 update 3 9", "0 delete 3 0",
      "0 insert 0 4", "0 delete 2 0", "1 delete 7 0", "1 delete 6 0",
  };
  EXPECT_EQ(listed(*conn, start), want);
  EXPECT_EQ(conn->rows_watched(), start + want.size());
  EXPECT_EQ(listed(*conn, start + 5), std::vector<std::string>(want.begin() + 5, want.end()));

  // Another connection's change is not listed.
  auto other = Connection::open(dir.path() / "w.db", Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("UPDATE a SET v = 'far' WHERE id = 1"));
  EXPECT_EQ(conn->rows_watched(), start + want.size());

  // The same tables keep the list; others start a new one.
  conn->watch_rows({"a", "b"});
  EXPECT_EQ(listed(*conn, start).size(), want.size());
  conn->watch_rows({"b"});
  EXPECT_EQ(listed(*conn, start), std::vector<std::string>{"none"});
  const std::uint64_t b_only = conn->rows_watched();
  ASSERT_TRUE(conn->exec("INSERT INTO b VALUES (8, 1); UPDATE a SET v = 'q' WHERE id = 1"));
  EXPECT_EQ(listed(*conn, b_only), std::vector<std::string>{"0 insert 0 8"});
  EXPECT_EQ(listed(*conn, b_only + 2), std::vector<std::string>{"none"});  // not yet told
}

// Turning the watch on prepares again only the statements that write: one
// that empties a table, prepared before, would not tell its rows; one that
// reads is kept as it is.
TEST(RowWatch, StatementsCachedBeforeItThatWriteArePreparedAgain) {
  testing::TempDir dir;
  auto conn = Connection::open(dir.path() / "w.db", Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      conn->exec("CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT);"
                 "INSERT INTO a (id, v) VALUES (1, 'x'), (2, 'y');"));
  constexpr std::string_view kCount = "SELECT count(*) FROM a";
  constexpr std::string_view kEmpty = "DELETE FROM a";
  const auto count = [&] {
    auto st = conn->cached(kCount);
    EXPECT_TRUE(st && st->step().value_or(false));
    return st ? st->int64(0) : -1;
  };
  EXPECT_EQ(count(), 2);
  ASSERT_TRUE(conn->cached(kEmpty));  // prepared, back in the cache unrun
  const auto before = conn->prepare_count();
  conn->watch_rows({"a"});
  const std::uint64_t start = conn->rows_watched();
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(conn->prepare_count(), before);
  auto empty = conn->cached(kEmpty);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->run());
  EXPECT_EQ(conn->prepare_count(), before + 1);
  EXPECT_EQ(listed(*conn, start), (std::vector<std::string>{"0 delete 1 0", "0 delete 2 0"}));
  EXPECT_EQ(count(), 0);
}

TEST(RowWatch, ALongListLetsItsOldestPlacesGo) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY);"));
  conn->watch_rows({"t"});
  const std::uint64_t start = conn->rows_watched();
  ASSERT_TRUE(
      conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                 "INSERT INTO t SELECT i FROM n"));
  EXPECT_EQ(conn->rows_watched(), start + 5000);
  EXPECT_EQ(listed(*conn, start), std::vector<std::string>{"none"});
  const auto recent = listed(*conn, start + 4990);
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.back(), "0 insert 0 5000");
}

// The ids of the rows whose logged columns (or rowid) change, beside a
// watch of other tables, rolled back or not; a long list lets its oldest go.
TEST(RowIdLog, ListsTheRowsWhoseColumnsChange) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT, note TEXT); CREATE TABLE u (id INTEGER);"
      "INSERT INTO t VALUES (1, 'a', 'n'), (2, 'b', 'n'), (3, 'c', 'n');"));
  EXPECT_FALSE(conn->row_ids_logged("t", {"body"}));
  conn->watch_rows({"u"});
  conn->log_row_ids("t", {"body"});
  const std::uint64_t start = *conn->row_ids_logged("t", {"body"});
  const auto ids = [&](std::uint64_t from) {
    auto got = conn->row_ids_since("t", {"body"}, from);
    return got ? std::vector<std::int64_t>(got->begin(), got->end())
               : std::vector<std::int64_t>{-1};
  };
  ASSERT_TRUE(conn->exec(
      "UPDATE t SET note = 'm' WHERE id = 1; UPDATE t SET body = 'b2' WHERE id = 2;"
      "UPDATE t SET body = body WHERE id = 1; BEGIN; UPDATE t SET id = 9 WHERE id = 3; ROLLBACK;"
      "DELETE FROM t WHERE id = 1; INSERT INTO t VALUES (1, 'new', 'n'); INSERT INTO u VALUES "
      "(5);"));
  EXPECT_EQ(ids(start), (std::vector<std::int64_t>{2, 3, 9, 1, 1}));
  EXPECT_EQ(ids(start + 3), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(ids(start + 6), std::vector<std::int64_t>{-1});  // not yet told
  conn->log_row_ids("t", {"body"});                          // asked again: the same list
  EXPECT_EQ(ids(start).size(), 5u);
  EXPECT_EQ(conn->rows_watched(), 1u);  // the watch of u goes on beside it
  EXPECT_FALSE(conn->row_ids_since("u", {}, 0));
  ASSERT_TRUE(
      conn->exec("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 5009) "
                 "INSERT INTO t (id, body) SELECT i, '' FROM n"));
  EXPECT_EQ(ids(start), std::vector<std::int64_t>{-1});
  EXPECT_EQ(ids(*conn->row_ids_logged("t", {"body"}) - 1), std::vector<std::int64_t>{5009});
}

// Two readers of one table asking for different columns each hear of the
// changes to theirs, whichever asked first.
TEST(RowIdLog, KeepsAListForEachSetOfColumns) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT, note TEXT);"
                 "INSERT INTO t VALUES (1, 'a', 'n'), (2, 'b', 'n');"));
  conn->log_row_ids("t", {"body"});
  conn->log_row_ids("t", {"note"});
  EXPECT_FALSE(conn->row_ids_logged("t", {"note", "body"}));
  const auto ids = [&](std::initializer_list<std::string_view> columns) {
    auto got = conn->row_ids_since("t", columns, 0);
    return got ? std::vector<std::int64_t>(got->begin(), got->end())
               : std::vector<std::int64_t>{-1};
  };
  ASSERT_TRUE(
      conn->exec("UPDATE t SET note = 'm' WHERE id = 1; UPDATE t SET body = 'c' WHERE id = 2;"));
  EXPECT_EQ(ids({"body"}), std::vector<std::int64_t>{2});
  EXPECT_EQ(ids({"note"}), std::vector<std::int64_t>{1});
}

TEST(BusyTimeout, ConnectionsOpenWithTheDefaultTimeout) {
  EXPECT_EQ(default_busy_timeout_ms(), kDefaultBusyTimeoutMs);
  testing::TempDir dir;
  const auto path = dir.path() / "t.db";
  auto holder = Connection::open(path, Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->exec("CREATE TABLE t (v TEXT); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));
  {
    testing::ShortBusyTimeout quick(40);
    auto waiter = Connection::open(path, Connection::Mode::ReadWrite);
    ASSERT_TRUE(waiter);
    const auto start = std::chrono::steady_clock::now();
    auto tx = Transaction::begin(*waiter);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(tx);
    EXPECT_EQ(tx.error().database_code(), SQLITE_BUSY);
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    EXPECT_LT(waited, std::chrono::seconds(2));
  }
  EXPECT_EQ(default_busy_timeout_ms(), kDefaultBusyTimeoutMs);
}

// The names stand in the error texts of damaged rows that the page shows.
TEST(ColumnTypeName, NamesEachFundamentalTypeOfTheRow) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  auto st = conn->prepare("SELECT 1, 2.5, '1', x'61', NULL");
  ASSERT_TRUE(st);
  auto row = st->step();
  ASSERT_TRUE(row && *row);
  const std::string_view names[] = {"Integer", "Real", "Text", "Blob", "Null"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(column_type_name(*st, i), names[i]) << i;
}

}  // namespace
}  // namespace quillstead::db
