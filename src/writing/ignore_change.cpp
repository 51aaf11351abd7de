/*
 * Stores a chapter's present text as its ignored baseline, then refreshes its change status and
 * the dependent lore state, in that order, and answers the status as text.
 */
#include "writing/ignore_change.h"

#include "analysis/change_status.h"
#include "lore/ai_changes.h"

namespace quillstead::writing {

std::expected<std::string, AppError> ignore_chapter_change(
    db::Connection& conn, std::int64_t chapter_id,
    const std::optional<std::string>& expected_content) {
  auto content = db::query_value<std::string>(
      conn, "SELECT content FROM live_chapters WHERE id = ?1 AND draft_id = 1", chapter_id);
  if (!content) return std::unexpected(content.error());
  // The query itself succeeded but matched no live chapter of draft 1.
  if (!*content) return std::unexpected(AppError::chapter_not_found());
  const std::string stored = std::move(**content);
  if (expected_content && !ai::same_letters_and_digits(stored, *expected_content))
    return std::unexpected(AppError::ai(std::string(kIgnoredTextChanged)));
  // The first ignore inserts a row; a later one for the same chapter replaces its text and raises
  // generation by one, even when the text is the same.
  if (auto r =
          db::execute(conn,
                      "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (?1, ?2) "
                      "ON CONFLICT(chapter_id) DO UPDATE SET source_text = excluded.source_text, "
                      "generation = generation + 1",
                      chapter_id, stored);
      !r)
    return std::unexpected(r.error());
  auto status = ai::refresh_change_status(conn, chapter_id);
  if (!status) return std::unexpected(status.error());
  if (auto r = lore::refresh_dependent_change_state(conn, chapter_id); !r)
    return std::unexpected(r.error());
  return std::string(ai::change_status_text(*status));
}

}  // namespace quillstead::writing
