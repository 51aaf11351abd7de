// A real book for the arc tests: the starter chapters are put away, two
// volumes of draft 1 wait for chapters, and arcs and chapters are written
// row by row so that each test shows exactly the state it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "support/fixture_book.h"

namespace quillstead::testing {

class ArcBook : public FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn, "UPDATE chapters SET deleted_at = '2020-01-01T00:00:00Z'");
    exec_ok(conn,
            "INSERT INTO volumes (id, title, sort, draft_id) VALUES "
            "(100, '卷一', 10, 1), (101, '卷二', 11, 1)");
  }

  static std::string sql_value(std::optional<std::int64_t> v) {
    return v ? std::to_string(*v) : "NULL";
  }

  void chapter(std::int64_t id, std::optional<std::int64_t> volume, int sort,
               std::optional<std::int64_t> arc = std::nullopt, std::int64_t draft = 1) {
    exec_ok(conn,
            "INSERT INTO chapters (id, volume_id, draft_id, title, sort, content, arc_id) "
            "VALUES (" +
                std::to_string(id) + ", " + sql_value(volume) + ", " + std::to_string(draft) +
                ", '章" + std::to_string(id) + "', " + std::to_string(sort) + ", '正文" +
                std::to_string(id) + "', " + sql_value(arc) + ")");
  }

  void arc(std::int64_t id, const std::string& title, std::optional<std::int64_t> parent,
           std::int64_t color, bool deleted = false, const std::string& source = "manual") {
    exec_ok(conn, "INSERT INTO arcs (id, parent_id, title, color, source, deleted_at) VALUES (" +
                      std::to_string(id) + ", " + sql_value(parent) + ", '" + title + "', " +
                      std::to_string(color) + ", '" + source + "', " +
                      (deleted ? "'2021-01-01T00:00:00Z'" : "NULL") + ")");
  }

  std::int64_t count(const std::string& sql) {
    auto n = db::query_int64(conn, sql);
    EXPECT_TRUE(n) << sql;
    return n && *n ? **n : -1;
  }

  // Every row of the arcs and of the chapters' arc columns, to show that a
  // refused call wrote nothing.
  std::string arc_state() {
    auto rows = db::query_one(
        conn,
        "SELECT (SELECT group_concat(id || ':' || IFNULL(parent_id, '-') || ':' || title || ':' "
        "|| color || ':' || source || ':' || IFNULL(deleted_at, '-'), '|') FROM arcs) || '#' || "
        "(SELECT group_concat(id || ':' || IFNULL(arc_id, '-') || ':' || arc_by_author, '|') "
        "FROM chapters)",
        [](const db::Statement& r) { return r.is_null(0) ? std::string() : r.text(0); });
    EXPECT_TRUE(rows && *rows);
    return rows && *rows ? **rows : std::string();
  }
};

}  // namespace quillstead::testing
