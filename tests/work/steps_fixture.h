// A real book file brought to a chosen schema version by the real scripts
// and runner, for testing the data steps of the versions after it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/sqlite.h"
#include "support/temp_dir.h"
#include "work/migrate.h"

namespace quillstead::work::steps_testing {

class StepBook {
  testing::TempDir dir_;  // first: outlives the connection

 public:
  explicit StepBook(int version) {
    auto c = db::Connection::open(dir_.path() / "书.dirad", db::Connection::Mode::ReadWriteCreate);
    EXPECT_TRUE(c.has_value());
    conn = std::move(*c);
    exec("PRAGMA foreign_keys = OFF;");
    if (version > 0) {
      auto r = upgrade_to(version);
      EXPECT_TRUE(r.has_value()) << r.error().debug();
    }
  }

  // Runs the versions after the current one up to `version`, data steps
  // included, as the runner does.
  std::expected<void, AppError> upgrade_to(int version) {
    return apply_migrations(migration_table().first(version), this->version(), conn);
  }

  int version() { return static_cast<int>(int64("PRAGMA user_version").value_or(-1)); }

  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.has_value()) << r.error().data() << "\n" << sql;
  }
  std::optional<std::int64_t> int64(const std::string& sql) {
    auto r = db::query_int64(conn, sql);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().data()) << "\n" << sql;
    return r ? *r : std::nullopt;
  }
  std::optional<std::string> text(const std::string& sql) {
    auto r = db::query_text(conn, sql);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().data()) << "\n" << sql;
    return r ? *r : std::nullopt;
  }

  std::filesystem::path path() const { return dir_.path() / "书.dirad"; }

  db::Connection conn;
};

}  // namespace quillstead::work::steps_testing
