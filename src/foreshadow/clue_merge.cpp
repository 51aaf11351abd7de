/*
 * Folds one clue group into another by rewriting rows of the registry tables. merge_clue_groups
 * checks that the target heads its group and that the source heads its own, then settles the due
 * dates through merge_clue_due_dates, moves the head and members, and finally moves the links. All
 * steps run in one run_in_transaction callback, and the first error ends the sequence.
 */
#include "foreshadow/clue_merge.h"

#include "foreshadow/due.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"

namespace quillstead::foreshadow {

std::expected<void, AppError> merge_clue_due_dates(db::Connection& conn, std::int64_t source_clue,
                                                   std::int64_t target_clue) {
  auto target_draft = clue_draft_id(conn, target_clue);
  if (!target_draft) return std::unexpected(std::move(target_draft.error()));
  auto source_draft = clue_draft_id(conn, source_clue);
  if (!source_draft) return std::unexpected(std::move(source_draft.error()));
  if (*target_draft != *source_draft) return std::unexpected(AppError::invalid_order());
  auto chapters = due_draft_chapters(conn, *target_draft);
  if (!chapters) return std::unexpected(std::move(chapters.error()));

  auto source_due = read_due_date(conn, source_clue);
  if (!source_due) return std::unexpected(std::move(source_due.error()));
  auto target_due = read_due_date(conn, target_clue);
  if (!target_due) return std::unexpected(std::move(target_due.error()));
  // A source due outside the draft's chapters has no place and is dropped.
  const auto source_at = due_position(*source_due, *chapters);
  const auto target_at = due_position(*target_due, *chapters);
  // Places count from 1 in the shared draft's order. With the source at 4 and the target at 6, the
  // source's date is copied; at 4 and 4 the target keeps its own. A target without a place yields
  // to a source that has one.
  if (source_at && (!target_at || *source_at < *target_at)) {
    if (auto r = write_due_date(conn, target_clue, *source_due); !r) return r;
  }
  return write_due_date(conn, source_clue, DueDate{});
}

std::expected<std::int64_t, AppError> merge_clue_groups(db::Connection& conn,
                                                        std::int64_t source_clue,
                                                        std::int64_t target_clue) {
  std::int64_t answer = target_clue;
  auto merged = run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    auto target_group = clue_group_of(conn, target_clue);
    if (!target_group) return std::unexpected(std::move(target_group.error()));
    if (*target_group != target_clue) return std::unexpected(text_error(kRegistryStale));
    auto source_group = clue_group_of(conn, source_clue);
    if (!source_group) return std::unexpected(std::move(source_group.error()));
    // Tested before the source's own head check, which would refuse an already merged source as
    // stale. A clue merged into itself also ends here.
    if (*source_group == target_clue) return {};  // already one group
    if (*source_group != source_clue) return std::unexpected(text_error(kRegistryStale));

    if (auto r = merge_clue_due_dates(conn, source_clue, target_clue); !r) return r;
    if (auto r = db::execute(
            conn,
            "INSERT INTO foreshadow_registry_clue_members(member_id, group_id) VALUES (?1, ?2)",
            source_clue, target_clue);
        !r)
      return r;
    // Groups stay one level deep: merging 7 with members 8 and 9 into 3 adds 7 to group 3 above,
    // then moves 8 and 9 from group 7 to group 3.
    if (auto r = db::execute(
            conn, "UPDATE foreshadow_registry_clue_members SET group_id = ?2 WHERE group_id = ?1",
            source_clue, target_clue);
        !r)
      return r;
    // The copy must precede the delete below, which removes the rows read here. OR IGNORE skips a
    // link that would break a uniqueness rule of the table, leaving the target's row with its own
    // kind and reason.
    if (auto r =
            db::execute(conn,
                        "INSERT OR IGNORE INTO foreshadow_registry_links(clue_id, reveal_id, kind, "
                        "reason) SELECT ?2, reveal_id, kind, reason FROM foreshadow_registry_links "
                        "WHERE clue_id = ?1",
                        source_clue, target_clue);
        !r)
      return r;
    return db::execute(conn, "DELETE FROM foreshadow_registry_links WHERE clue_id = ?1",
                       source_clue);
  });
  if (!merged) return std::unexpected(std::move(merged.error()));
  return answer;
}

}  // namespace quillstead::foreshadow
