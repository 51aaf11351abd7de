#include "writing/ignore_change.h"

#include <vector>

#include "ai/structure/stages.h"

namespace quillstead::writing {

namespace {

AppError db_error(const db::Error& e) { return e.to_app_error(); }

// The chapters whose pending, unverified setting changes were read against
// this chapter's text: their status rests on it, so they are recomputed too.
std::expected<void, AppError> refresh_dependent_change_state(db::Connection& conn,
                                                             std::int64_t chapter_id) {
  auto st = conn.prepare(
      "SELECT DISTINCT chapter_id FROM ai_changes WHERE old_chapter_id = ?1 "
      "AND chapter_id != ?1 AND verify_retry = 1 AND status = 'pending' AND verdict IS NULL "
      "ORDER BY chapter_id");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, chapter_id);
  std::vector<std::int64_t> dependents;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) break;
    dependents.push_back(st->int64(0));
  }
  for (std::int64_t id : dependents)
    if (auto r = ai::structure::refresh_change_status(conn, id); !r)
      return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<std::string, AppError> ignore_chapter_change(
    db::Connection& conn, std::int64_t chapter_id,
    const std::optional<std::string>& expected_content) {
  auto st = conn.prepare("SELECT content FROM live_chapters WHERE id = ?1 AND draft_id = 1");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, chapter_id);
  auto row = st->step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::unexpected(AppError::chapter_not_found());
  const std::string stored = st->text(0);
  if (expected_content && !ai::structure::same_letters_and_digits(stored, *expected_content))
    return std::unexpected(AppError::ai(std::string(kIgnoredTextChanged)));
  if (auto r =
          db::execute(conn,
                      "INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (?1, ?2) "
                      "ON CONFLICT(chapter_id) DO UPDATE SET source_text = excluded.source_text, "
                      "generation = generation + 1",
                      chapter_id, stored);
      !r)
    return std::unexpected(db_error(r.error()));
  auto status = ai::structure::refresh_change_status(conn, chapter_id);
  if (!status) return std::unexpected(status.error());
  if (auto r = refresh_dependent_change_state(conn, chapter_id); !r)
    return std::unexpected(r.error());
  return std::move(*status);
}

}  // namespace quillstead::writing
