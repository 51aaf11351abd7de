// A real book file with chapters written straight into it, for the tests of
// the write path and the snapshot history.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::testing {

inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class ChapterBook : public FixtureBook {
 protected:
  // A chapter of `draft` with its stored text, word count and lines.
  std::int64_t add_chapter(const std::string& content, std::int64_t word_count,
                           std::int64_t draft = 1,
                           const std::optional<std::string>& script_lines = std::nullopt) {
    exec_ok(conn,
            "INSERT INTO chapters (title, sort, content, word_count, draft_id, script_lines) "
            "VALUES ('章', 100, " +
                quoted(content) + ", " + std::to_string(word_count) + ", " + std::to_string(draft) +
                ", " + (script_lines ? quoted(*script_lines) : std::string("NULL")) + ")");
    return conn.last_insert_rowid();
  }
  std::int64_t add_script_draft() {
    exec_ok(conn, "INSERT INTO drafts (kind, title, sort) VALUES ('script', '剧本', 5)");
    return conn.last_insert_rowid();
  }
  std::int64_t count(const std::string& where_sql) {
    return int_of(conn, "SELECT count(*) FROM " + where_sql);
  }
  // Dates every snapshot of the chapter `minutes` back from now.
  void age_snapshots(std::int64_t chapter, int minutes) {
    exec_ok(conn, "UPDATE snapshots SET created_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-" +
                      std::to_string(minutes) +
                      " minutes') WHERE chapter_id = " + std::to_string(chapter));
  }
};

}  // namespace quillstead::testing
