// A real book with the rows the detected changes rest on: chapters of the
// main draft, cards, candidates and stored changes, written by plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::ai::results {

// Extends the fixture book with helpers that write chapters, analysis baselines, cards and
// candidates straight into the tables and read results back as text. The tests built on it share
// one connection, conn, so each helper sees what the earlier ones wrote. A chapter has to exist
// before analysed() is called on it, because the baselines copy the text it holds at that moment.
class ChangesBook : public testing::FixtureBook {
 protected:
  void run(const std::string& sql, const std::string& text = "") {
    auto st = conn.prepare(sql);
    ASSERT_TRUE(st) << sql << ": " << st.error().data();
    // The text is bound only where the SQL contains ?1; otherwise it is ignored. One binding
    // serves each ?1 in the statement.
    if (sql.find("?1") != std::string::npos) st->bind(1, text);
    auto ran = st->run();
    ASSERT_TRUE(ran) << sql << ": " << ran.error().data();
  }
  void chapter(std::int64_t id, const std::string& content = "正文。",
               const std::string& volume = "NULL", std::int64_t draft = 1) {
    // Writing an id again replaces that chapter, so a test can change its text. sort equals the
    // id, which makes id order the story order, and volume is pasted in as SQL so that its default
    // is a real NULL.
    run("INSERT INTO chapters (id, title, sort, content, volume_id, draft_id) VALUES (" +
            std::to_string(id) + ", '第" + std::to_string(id) + "章', " + std::to_string(id) +
            ", ?1, " + volume + ", " + std::to_string(draft) +
            ") ON CONFLICT(id) DO UPDATE SET title = excluded.title, sort = excluded.sort, "
            "content = excluded.content, volume_id = excluded.volume_id, draft_id = "
            "excluded.draft_id",
        content);
  }
  // Every baseline of the chapter taken on its current text, so that only
  // queued changes can make it modified.
  void analysed(std::int64_t id) {
    const std::string c = "(SELECT content FROM chapters WHERE id = " + std::to_string(id) + ")";
    // Read back first because the fingerprint is computed here and not in SQL; the same text then
    // fills the baselines of all three tables.
    const std::string text = testing::text_of(conn, "SELECT " + c);
    run("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (" +
            std::to_string(id) + ", '" + text::text_fingerprint(text) + "', ?1)",
        text);
    run("INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
        "primary_analysis_source) VALUES (" +
            std::to_string(id) + ", ?1, '[]', ?1, ?1)",
        text);
    run("INSERT INTO ai_chapter_arcs (chapter_id, source_text) VALUES (" + std::to_string(id) +
            ", ?1)",
        text);
  }
  std::int64_t card(const std::string& type, const std::string& name) {
    run("INSERT INTO entities (type, name) VALUES ('" + type + "', ?1)", name);
    // Has to follow the insert directly, since a later insert on this connection would change the
    // answer.
    return conn.last_insert_rowid();
  }
  std::int64_t candidate(const std::string& type, const std::string& name,
                         const std::string& status = "pending") {
    run("INSERT INTO ai_candidates (type, name, status) VALUES ('" + type + "', ?1, '" + status +
            "')",
        name);
    return conn.last_insert_rowid();
  }
  std::string text(const std::string& sql) { return testing::text_of(conn, sql); }
  std::string rows(const std::string& sql) {
    // Rows are joined by ";", so a single row compares without a separator and no rows give an
    // empty string.
    return testing::joined(testing::rows_of(conn, sql), ";");
  }
};

}  // namespace quillstead::ai::results
