/*
 * Leaves a request for the AI change list to be checked again as a row in `meta`, and reruns the
 * status computation for chapters whose open changes depend on another chapter's text.
 */
#include "lore/ai_changes.h"

#include <vector>

#include "analysis/change_status.h"

namespace quillstead::lore {

namespace {}  // namespace

std::expected<void, AppError> mark_ai_changes_dirty(db::Connection& conn) {
  if (auto r = db::execute(
          conn, "INSERT OR IGNORE INTO meta (key, value) VALUES ('ai_changes_dirty', '1')");
      !r)
    return std::unexpected(r.error());
  return {};
}

std::expected<void, AppError> refresh_dependent_change_state(db::Connection& conn,
                                                             std::int64_t chapter_id) {
  // Collected first: the refresh writes to chapters while this reads.
  auto dependents = db::query_all(
      conn,
      "SELECT DISTINCT chapter_id FROM ai_changes WHERE old_chapter_id = ?1 "
      "AND chapter_id != ?1 AND verify_retry = 1 AND status = 'pending' AND verdict IS NULL "
      "ORDER BY chapter_id",
      [](const db::Statement& row) { return row.int64(0); }, chapter_id);
  if (!dependents) return std::unexpected(dependents.error());
  // The first failure ends the loop with the earlier chapters already refreshed, so the caller has
  // to roll back to avoid a half-updated set.
  for (std::int64_t id : *dependents)
    if (auto r = ai::refresh_change_status(conn, id); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::lore
