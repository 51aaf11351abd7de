// A real book for the relation scan's tests: person cards made by the card
// code, chapters added by the chapter code with the text a test gives them,
// and a few reads of what the store left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chapters/insert_chapter.h"
#include "lore/create_card.h"
#include "relations/storage/scan_chapters.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::testing {

class ScanBook : public FixtureBook {
 protected:
  void SetUp() override {
    // The new book's own first chapter would shift every ordinal.
    exec_ok(conn, "DELETE FROM chapters");
  }

  std::int64_t person(std::string_view name) {
    auto card = lore::create_entity(conn, "person", name);
    EXPECT_TRUE(card.has_value()) << (card ? "" : card.error().debug());
    return card ? card->id : 0;
  }

  void alias(std::int64_t card, std::string_view alias) {
    auto st = db::execute(conn, "INSERT INTO entity_aliases(entity_id, alias) VALUES (?1, ?2)",
                          card, alias);
    ASSERT_TRUE(st.has_value()) << st.error().debug();
  }

  // A chapter at the end of the draft's last volume.
  std::int64_t chapter(std::string_view title, std::string_view content,
                       std::int64_t draft_id = 1) {
    auto made = chapters::insert_chapter(conn, draft_id, std::nullopt);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().debug());
    if (!made) return 0;
    set_text(made->id, content);
    auto titled =
        db::execute(conn, "UPDATE chapters SET title = ?1 WHERE id = ?2", title, made->id);
    EXPECT_TRUE(titled.has_value());
    return made->id;
  }

  void set_text(std::int64_t chapter_id, std::string_view content) {
    auto st =
        db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = ?2", content, chapter_id);
    ASSERT_TRUE(st.has_value()) << st.error().debug();
  }

  void stamp(std::int64_t chapter_id, std::string_view stamp_text) {
    auto st = db::execute(conn,
                          "INSERT OR REPLACE INTO relation_scan_chapters(chapter_id, source_hash) "
                          "VALUES (?1, ?2)",
                          chapter_id, stamp_text);
    ASSERT_TRUE(st.has_value()) << st.error().debug();
  }

  // An evidence row as a scan stored it, on the chapter's current text.
  std::int64_t evidence(std::int64_t chapter_id, std::string_view quote, std::int64_t start,
                        std::string_view payload,
                        std::optional<std::string_view> decision = std::nullopt,
                        bool observed = true) {
    const std::string hash = relations::chapter_source_hash(
        one("SELECT content FROM chapters WHERE id = " + std::to_string(chapter_id)));
    auto st =
        db::execute(conn,
                    "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, "
                    "quote, payload, decision, observed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    chapter_id, hash, start, quote, payload, decision, observed ? 1 : 0);
    EXPECT_TRUE(st.has_value()) << st.error().debug();
    return conn.last_insert_rowid();
  }

  std::vector<std::string> rows(std::string_view sql) { return rows_of(conn, sql); }
  std::string one(std::string_view sql) {
    auto all = rows(sql);
    return all.empty() ? std::string("<none>") : all.front();
  }
};

}  // namespace quillstead::testing
