// A small registry on a real book: chapters of the novel draft and of a
// screenplay draft, and helpers that register anchors, clues, reveals, links
// and group members the way the registry stores them. `registry()` dumps
// every registry table, to show what an edit changed and that a refused one
// changed nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "foreshadow/anchors.h"
#include "foreshadow/passages.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/utf8.h"

namespace quillstead::testing {

class RegistryFixture : public FixtureBook {
 protected:
  // Chapters 10, 11, 12 of the novel in that order, 20 of a screenplay draft.
  void SetUp() override {
    exec_ok(conn, R"sql(
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);
      INSERT INTO chapters (id, title, sort, content, draft_id) VALUES
        (10, '一', 1, '林远在井边捡到一枚铜钱。铜钱上刻着北字。', 1),
        (11, '二', 2, '夜里北门失火，林远想起那枚铜钱。', 1),
        (12, '三', 3, '原来铜钱是北门守将的信物。', 1),
        (20, '第一集', 1, '井边的铜钱。北门失火。', 2);
    )sql");
  }

  std::string content_of(std::int64_t chapter) {
    auto text =
        db::query_value<std::string>(conn, "SELECT content FROM chapters WHERE id = ?1", chapter);
    EXPECT_TRUE(text && *text) << chapter;
    return text && *text ? **text : std::string();
  }

  // UTF-16 start of the `nth` occurrence of `quote` in the chapter.
  std::uint64_t start_of(std::int64_t chapter, const std::string& quote, int nth = 0) {
    const auto text = content_of(chapter);
    std::size_t at = text.find(quote);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = text.find(quote, at + 1);
    EXPECT_NE(at, std::string::npos) << quote;
    return text::utf16_length(std::string_view(text).substr(0, at == std::string::npos ? 0 : at));
  }

  // The selection of the `nth` occurrence of `quote`, as a page sends it.
  foreshadow::SourceInput passage(std::int64_t chapter, const std::string& quote, int nth = 0) {
    foreshadow::SourceInput in;
    in.chapter_id = chapter;
    in.quote = quote;
    in.start = start_of(chapter, quote, nth);
    return in;
  }

  // An anchor registered on the chapter's current text.
  std::int64_t anchor(std::int64_t chapter, const std::string& quote, int nth = 0) {
    const auto text = content_of(chapter);
    const auto start = start_of(chapter, quote, nth);
    const bool unique = foreshadow::find_unique_occurrence(text, quote).has_value();
    auto id = db::query_value<std::int64_t>(
        conn,
        "INSERT INTO foreshadow_registry_anchors (chapter_ref, chapter_id, chapter_title, quote, "
        "start_offset, end_offset, source_hash, unique_quote) SELECT id, id, title, ?2, ?3, ?4, "
        "?5, ?6 "
        "FROM chapters WHERE id = ?1 RETURNING id",
        chapter, quote, static_cast<std::int64_t>(start),
        static_cast<std::int64_t>(start + text::utf16_length(quote)),
        foreshadow::anchor_source_hash(text), unique ? 1 : 0);
    EXPECT_TRUE(id && *id) << quote;
    return id && *id ? **id : 0;
  }
  std::int64_t clue(std::int64_t anchor_id) {
    return insert("INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (?1) RETURNING id",
                  anchor_id);
  }
  std::int64_t reveal(const std::string& title,
                      std::optional<std::int64_t> anchor_id = std::nullopt) {
    return insert(
        "INSERT INTO foreshadow_registry_reveals (title, kind, anchor_id) VALUES (?1, 'reveal', "
        "?2) "
        "RETURNING id",
        title, anchor_id);
  }
  void link(std::int64_t clue_id, std::int64_t reveal_id, const std::string& kind = "direct",
            const std::string& reason = "扫描所见") {
    ASSERT_TRUE(
        db::execute(conn,
                    "INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) "
                    "VALUES (?1, ?2, ?3, ?4)",
                    clue_id, reveal_id, kind, reason));
  }
  void member(std::int64_t member_id, std::int64_t group_id) {
    ASSERT_TRUE(db::execute(
        conn, "INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (?1, ?2)",
        member_id, group_id));
  }

  std::vector<std::string> registry() {
    return dump_tables(conn,
                       {"SELECT * FROM foreshadow_registry_anchors ORDER BY id",
                        "SELECT * FROM foreshadow_registry_anchor_positions ORDER BY anchor_id",
                        "SELECT * FROM foreshadow_registry_clues ORDER BY id",
                        "SELECT * FROM foreshadow_registry_clue_members ORDER BY member_id",
                        "SELECT * FROM foreshadow_registry_reveals ORDER BY id",
                        "SELECT * FROM foreshadow_registry_links ORDER BY clue_id, reveal_id"});
  }
  std::vector<std::string> rows(const std::string& sql) { return rows_of(conn, sql); }

 private:
  template <class... Args>
  std::int64_t insert(const std::string& sql, const Args&... args) {
    auto id = db::query_value<std::int64_t>(conn, sql, args...);
    EXPECT_TRUE(id && *id) << sql << (id ? "" : id.error().data());
    return id && *id ? **id : 0;
  }
};

}  // namespace quillstead::testing
