// A real book file for tests, made by the real creation and migration code
// in a temporary folder of its own, and the few helpers every test of a book
// needs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "db/sqlite.h"
#include "support/temp_dir.h"
#include "work/book_state.h"
#include "work/new_book.h"

namespace quillstead::testing {

// A new book at `path` with its first draft (a screenplay draft when
// `script`), open for writing.
inline db::Connection make_book(const std::filesystem::path& path,
                                const std::string& title = "长夜", bool script = false) {
  auto made = work::create_new_book_file(
      path, title, [script](db::Connection& c) { return work::seed_first_draft(c, script); });
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().debug());
  if (!made) return {};
  return std::move(made->conn);
}

inline void exec_ok(db::Connection& conn, const std::string& sql) {
  auto r = conn.exec(sql);
  ASSERT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().data());
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string work_id_of(db::Connection& conn) {
  auto id = work::read_meta(conn, "work_id");
  return id && *id ? **id : std::string();
}

// A fixture holding one such book: `conn` is its connection, `path` its file
// in the fixture's own folder `dir`.
class FixtureBook : public ::testing::Test {
 protected:
  explicit FixtureBook(const std::string& file_name = "书.dirad", const std::string& title = "长夜",
                       bool script = false)
      : path(dir.path() / file_name), conn(make_book(path, title, script)) {}

  TempDir dir;  // first: outlives the connection
  std::filesystem::path path;
  db::Connection conn;
};

}  // namespace quillstead::testing
