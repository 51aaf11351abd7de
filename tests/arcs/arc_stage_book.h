// A fresh book for the arc stage and proposal tests: its chapters of draft 1 written by the
// test (titles 第N章, read in id order), arcs and arc-stage rows made with
// plain SQL, and the rows read back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::testing {

class ArcStageBook : public FixtureBook {
 protected:
  void SetUp() override { exec_ok(conn, "DELETE FROM chapters"); }

  void run(const std::string& sql, const std::string& text = {}) {
    auto st = conn.prepare(sql);
    ASSERT_TRUE(st) << sql;
    if (sql.find("?1") != std::string::npos) st->bind(1, text);
    auto done = st->run();
    ASSERT_TRUE(done) << sql << ": " << done.error().data();
  }
  void chapter(std::int64_t id, const std::string& content) {
    run("INSERT INTO chapters (id, title, sort, content) VALUES (" + std::to_string(id) + ", '第" +
            std::to_string(id) + "章', " + std::to_string(id) +
            ", ?1) ON CONFLICT(id) DO UPDATE SET content = excluded.content",
        content);
  }
  static std::string body(std::int64_t id) { return "第" + std::to_string(id) + "章的正文。"; }
  // Chapters 1..n with body(i), in one statement.
  void chapters(std::int64_t n) {
    run("INSERT INTO chapters (id, title, sort, content) WITH RECURSIVE n(i) AS (SELECT 1 UNION "
        "ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(n) + ") SELECT i, '第' || i || '章', i, '第' || i || '章的正文。' FROM n");
  }
  // The arc stage has handled the present text of every chapter.
  void handled_all() {
    run("INSERT INTO ai_chapter_arcs (chapter_id, source_text) SELECT id, content FROM chapters");
  }
  // The arc stage has handled the chapter's present text.
  void handled(std::int64_t id) {
    run("INSERT INTO ai_chapter_arcs (chapter_id, source_text) SELECT id, content FROM chapters "
        "WHERE id = " +
        std::to_string(id));
  }
  std::int64_t arc(const std::string& title, std::optional<std::int64_t> parent = std::nullopt,
                   const std::string& source = "manual") {
    run("INSERT INTO arcs (parent_id, title, color, source) VALUES (" +
            (parent ? std::to_string(*parent) : std::string("NULL")) + ", ?1, " +
            (parent ? "-1" : "0") + ", '" + source + "')",
        title);
    return conn.last_insert_rowid();
  }
  void assign(std::int64_t chapter_id, std::optional<std::int64_t> arc_id, bool author = false) {
    run("UPDATE chapters SET arc_id = " + (arc_id ? std::to_string(*arc_id) : std::string("NULL")) +
        ", arc_by_author = " + (author ? "1" : "0") + " WHERE id = " + std::to_string(chapter_id));
  }
  std::vector<std::string> rows(const std::string& sql) { return rows_of(conn, sql); }
};

}  // namespace quillstead::testing
