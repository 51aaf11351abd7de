// Shared fixture of the schema tests: real book files in a temp folder,
// prepared like the openers prepare theirs, and the runner with its real
// scripts and data steps (only the relation alignment is observed through a
// fake).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "work/migrate.h"

namespace quillstead::work::schema_testing {

namespace fs = std::filesystem;

inline std::vector<std::int64_t> g_folded;  // what the fake alignment answers
inline bool g_align_fails = false;
inline int g_align_calls = 0;

inline std::expected<std::vector<std::int64_t>, AppError> fake_align(db::Connection&) {
  ++g_align_calls;
  if (g_align_fails) return std::unexpected(AppError::database("database is locked"));
  return g_folded;
}

struct TestPlan {
  std::vector<Migration> table;
  MigrationPlan plan() const { return {table, &fake_align}; }
};

inline TestPlan test_plan() {
  auto real = migration_table();
  return TestPlan{{real.begin(), real.end()}};
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_folded.clear();
    g_align_fails = false;
    g_align_calls = 0;
  }

  fs::path book(const std::string& name = "书.dirad") const { return dir_.path() / name; }

  // A read-write connection prepared as the book openers prepare theirs.
  static db::Connection open(const fs::path& path) {
    auto c = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
    if (!c) {
      ADD_FAILURE() << c.error().data();
      return {};
    }
    auto mode = db::query_text(*c, "PRAGMA journal_mode = DELETE");
    EXPECT_TRUE(mode && *mode == "delete");
    c->set_busy_timeout(db::default_busy_timeout_ms());
    EXPECT_TRUE(c->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;"));
    return std::move(*c);
  }

  static void exec(db::Connection& c, std::string_view sql) {
    auto r = c.exec(sql);
    ASSERT_TRUE(r) << r.error().data() << "\n" << sql;
  }

  // Runs the scripts up to `version` as the runner does, without the
  // frame-notes rebuild and the alignment: a file of that era.
  static void migrate_to(db::Connection& c, int version) {
    auto p = test_plan();
    ASSERT_TRUE(c.exec("PRAGMA foreign_keys = OFF;"));
    auto from = db::query_int64(c, "PRAGMA user_version");
    ASSERT_TRUE(from && from->has_value());
    auto r =
        apply_migrations(std::span(p.table).first(version), static_cast<std::int32_t>(**from), c);
    ASSERT_TRUE(c.exec("PRAGMA foreign_keys = ON;"));
    ASSERT_TRUE(r) << r.error().debug();
  }

  static std::int64_t version(db::Connection& c) { return int_of(c, "PRAGMA user_version"); }

  static std::int64_t int_of(db::Connection& c, std::string_view sql) {
    auto v = db::query_int64(c, sql);
    EXPECT_TRUE(v) << (v ? "" : v.error().data()) << " in " << sql;
    return v && v->has_value() ? **v : -999;
  }

  static std::optional<std::string> text_of(db::Connection& c, std::string_view sql) {
    auto v = db::query_text(c, sql);
    EXPECT_TRUE(v) << (v ? "" : v.error().data()) << " in " << sql;
    return v ? *v : std::nullopt;
  }

  static bool has_table(db::Connection& c, const std::string& name) {
    return int_of(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + name +
                         "'") == 1;
  }

  static std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::TempDir dir_;
};

}  // namespace quillstead::work::schema_testing
