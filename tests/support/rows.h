// Reading rows back in tests: every row of a query as a line of text, a dump
// of tables, one value, or a statement run on a file that the program under
// test also has open. A failing query fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace quillstead::testing {

// How rows_of writes a row.
struct RowText {
  std::string_view null = "NULL";
  std::string_view between = "|";  // between the columns of a row
  bool quote_text = false;         // values other than integers as SQL literals: 'text'
};

// Every row of `sql`, each as its columns' text.
inline std::vector<std::string> rows_of(db::Connection& conn, std::string_view sql,
                                        RowText how = {}) {
  std::vector<std::string> out;
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql << ": " << (st ? "" : st.error().data());
  if (!st) return out;
  auto walked = db::for_each_row(*st, [&](const db::Statement& row) {
    std::string line;
    for (int i = 0; i < row.column_count(); ++i) {
      if (i) line += how.between;
      if (row.is_null(i)) {
        line += how.null;
      } else if (how.quote_text && row.column_type(i) != SQLITE_INTEGER) {
        line += "'" + row.text(i) + "'";
      } else {
        line += row.text(i);
      }
    }
    out.push_back(std::move(line));
  });
  EXPECT_TRUE(walked.has_value()) << sql << ": " << (walked ? "" : walked.error().data());
  return out;
}

// The same read on a read-only connection of its own to `file`.
inline std::vector<std::string> rows_of(const std::filesystem::path& file, std::string_view sql,
                                        RowText how = {}) {
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  EXPECT_TRUE(conn.has_value()) << file;
  if (!conn) return {};
  return rows_of(*conn, sql, how);
}

// What a refused write must leave as it was: for each query, a line naming it
// and then every row it returns. A bare table name stands for all of that
// table's rows; no query at all, for every table of the file.
inline std::vector<std::string> dump_tables(db::Connection& conn,
                                            std::initializer_list<std::string_view> queries = {},
                                            RowText how = {}) {
  std::vector<std::string> sqls(queries.begin(), queries.end());
  if (sqls.empty())
    sqls = rows_of(conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  std::vector<std::string> out;
  for (auto& sql : sqls) {
    if (sql.find(' ') == std::string::npos) {
      std::string quoted;
      for (char c : sql) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      sql = "SELECT * FROM \"" + quoted + "\"";
    }
    out.push_back("-- " + sql);
    for (auto& row : rows_of(conn, sql, how)) out.push_back(std::move(row));
  }
  return out;
}

// The same dump on a read-only connection of its own to `file`.
inline std::vector<std::string> dump_tables(const std::filesystem::path& file,
                                            std::initializer_list<std::string_view> queries = {},
                                            RowText how = {}) {
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  EXPECT_TRUE(conn.has_value()) << file;
  if (!conn) return {};
  return dump_tables(*conn, queries, how);
}

inline std::string joined(const std::vector<std::string>& rows, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += between;
    out += rows[i];
  }
  return out;
}

// The first value of `sql`; no row or NULL fails the test.
inline std::int64_t int_of(db::Connection& conn, std::string_view sql) {
  auto v = db::query_int64(conn, sql);
  EXPECT_TRUE(v && *v) << sql;
  return v && *v ? **v : -1;
}

// The first value of `sql`, or none when there is no row or it is NULL.
inline std::optional<std::int64_t> optional_int_of(db::Connection& conn, std::string_view sql) {
  auto v = db::query_int64(conn, sql);
  EXPECT_TRUE(v.has_value()) << sql;
  return v ? *v : std::nullopt;
}

inline std::string text_of(db::Connection& conn, std::string_view sql) {
  auto v = db::query_text(conn, sql);
  EXPECT_TRUE(v && *v) << sql;
  return v && *v ? **v : std::string("<none>");
}

// The first value of `sql` in `file`, or none when the file or the query
// cannot be read or the value is NULL.
inline std::optional<std::string> text_in(const std::filesystem::path& file, std::string_view sql) {
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  if (!conn) return std::nullopt;
  auto v = db::query_text(*conn, sql);
  return v ? *v : std::nullopt;
}

// Runs `sql` on a connection of its own to `file`, as another program would.
inline void exec_in(const std::filesystem::path& file, const std::string& sql) {
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(conn.has_value()) << file;
  auto r = conn->exec(sql);
  ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().data();
}

}  // namespace quillstead::testing
