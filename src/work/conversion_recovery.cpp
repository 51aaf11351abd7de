/*
 * Collects the interrupted episodes that still hold a pending body, removes or fails them one by
 * one, and then settles the rows still 'generating' with a single UPDATE. The episodes are read
 * into a list first, so the deletes and updates do not run under an open cursor. The work belongs
 * to one transaction, and the first error ends it.
 */
#include "work/conversion_recovery.h"

#include <string>
#include <utility>
#include <vector>

#include "reading_order/reading_order.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"

namespace quillstead::work {

namespace {

struct Interrupted {
  std::int64_t chapter_id = 0;
  std::int64_t draft_id = 0;
  std::string pending;
};

// An interrupted episode that is not its draft's last: its plan episode is
// marked failed, and the undo record follows when it was still valid.
std::expected<void, AppError> fail_interrupted(db::Connection& conn, const Interrupted& row) {
  auto pending = script::read_pending_plan(row.pending);
  if (!pending) return std::unexpected(std::move(pending.error()));
  auto plan = script::episode_plan_to_json(pending->first);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The undo record counts as valid when it lists episodes and its signature equals that of the
  // setting tables now. This is decided before the episode is marked failed, because afterwards an
  // earlier edit could not be told from a change made by the marking.
  auto record = script::load_conversion_undo(conn);
  if (!record) return std::unexpected(std::move(record.error()));
  bool keeps_undo = false;
  if (*record && !(*record)->episodes.empty() && (*record)->signature) {
    auto now = script::setting_tables_signature(conn, false);
    if (!now) return std::unexpected(std::move(now.error()));
    keeps_undo = *now == *(*record)->signature;
  }
  if (auto r = script::mark_generation_failed(conn, row.chapter_id, row.draft_id, *plan); !r)
    return r;
  if (!keeps_undo) return {};
  script::ConversionUndo& undo = **record;
  // Taken again after the marking, so the saved signature matches the tables as this step leaves
  // them.
  auto after = script::setting_tables_signature(conn, false);
  if (!after) return std::unexpected(std::move(after.error()));
  undo.signature = std::move(*after);
  if (auto r = script::note_episode_in_undo(undo, conn, row.chapter_id); !r) return r;
  return script::save_conversion_undo(undo, conn);
}

std::expected<void, AppError> recover_in_transaction(db::Connection& conn) {
  std::vector<Interrupted> rows;
  // Going from the last episode backwards lets a whole empty tail go. With 4 and 5 of five
  // interrupted, 5 is deleted first, which makes 4 the last when its turn comes.
  if (auto walked = db::for_each_row(
          conn,
          "SELECT c.id,c.draft_id,a.pending_body_json FROM live_chapters c JOIN "
          "script_adaptations a ON a.chapter_id=c.id WHERE a.status='generating' AND "
          "a.pending_body_json IS NOT NULL ORDER BY c.draft_id,c.sort DESC,c.id DESC",
          [&](const db::Statement& row) {
            rows.push_back({row.int64(0), row.int64(1), row.text(2)});
          });
      !walked)
    return std::unexpected(walked.error());
  for (const auto& row : rows) {
    auto live = chapters::read_draft_order(conn, row.draft_id);
    if (!live) return std::unexpected(std::move(live.error()));
    // The order is read afresh for each row, as an earlier pass may have shortened it. A last
    // episode that already has content is not matched by the DELETE; it stays and gets its status
    // from the UPDATE below.
    if (!live->empty() && live->back() == row.chapter_id) {
      if (auto r =
              db::execute(conn, "DELETE FROM chapters WHERE id=?1 AND content=''", row.chapter_id);
          !r)
        return r;
      continue;
    }
    if (auto r = fail_interrupted(conn, row); !r) return r;
  }
  // IS NOT counts NULL as different, so a row whose chapter has no script_lines becomes 'partial'.
  return db::execute(
      conn,
      "UPDATE script_adaptations SET status = CASE WHEN (SELECT script_lines FROM chapters "
      "WHERE id = chapter_id) IS NOT '[\"a\"]' THEN 'partial' WHEN outline_json IS NOT NULL "
      "THEN 'outline' ELSE 'failed' END WHERE status = 'generating'");
}

}  // namespace

std::expected<void, AppError> recover_generating_adaptations(db::Connection& conn) {
  // Here an error is only handed back, and the rollback is left to the caller who began the
  // transaction.
  if (conn.in_transaction()) return recover_in_transaction(conn);
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = recover_in_transaction(conn); !r) {
    tx->rollback();
    return r;
  }
  return tx->commit();
}

}  // namespace quillstead::work
