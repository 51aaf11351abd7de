/*
 * Writes relations from a chapter's scan evidence, filling only values that are still empty. A row
 * must pass the gate, have its quote located in the given text, pass the check of any earlier
 * chapter it rests on and yield a baseline; one that falls short is skipped, while a failed call
 * ends the run. The ids and undo lists are appended to along the way, so after an error they still
 * hold what was done before it.
 */
#include "relations/storage/automatic_writes.h"

#include <optional>
#include <utility>

#include "relations/baseline.h"
#include "relations/observations.h"
#include "relations/storage/quotes.h"
#include "relations/storage/relation_writes.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {
namespace {

// Evidence the scan may write by itself: offered, confirmed, untouched by the
// author, without doubt, and saying something that lasts.
bool passes_gate(const ObservationRow& row) {
  const Payload& p = row.payload;
  const Review& r = row.review;
  if (!p.suggest_adoption || !row.observed || r.ignored || r.adopted || r.correction) return false;
  if (p.revelation || p.negative_needs_review || p.uncertain_reason) return false;
  // An identity passes by its kind alone. Any other kind needs an affinity or an overview of State
  // or Inferred, so an interaction with neither is held back.
  return p.change.kind == RelationKind::Identity || p.affinity ||
         p.overview == EvidenceBasis::State || p.overview == EvidenceBasis::Inferred;
}

// Takes the proposed wording whole, label and basis together, so a basis never ends up beside a
// label it did not come with. A current label "rival" stays even if "enemy" is proposed.
RelationWording fill_gap(const RelationWording& current, const RelationWording& proposed) {
  return current.label.empty() && !proposed.label.empty() ? proposed : current;
}

bool same_wording(const RelationWording& a, const RelationWording& b) {
  return a.label == b.label && a.basis == b.basis;
}

}  // namespace

std::expected<void, AppError> apply_automatic_writes(
    db::Connection& conn, std::vector<std::int64_t>& ids, std::vector<RelationChange>& undo,
    const PersonRoster& roster, std::int64_t chapter_id, std::string_view content,
    std::string_view source_hash) {
  auto rows = load_relation_observations(conn, ObservationKey::Chapter, {chapter_id});
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<ObservationRow*> gated;
  for (auto& row : *rows) {
    if (passes_gate(row)) gated.push_back(&row);
  }
  if (gated.empty()) return {};
  auto ordinals = list_main_chapter_ids(conn);
  if (!ordinals) return std::unexpected(std::move(ordinals.error()));

  for (ObservationRow* row : gated) {
    if (!locate_observation_quote(*row, content, source_hash)) continue;
    if (const auto& previous = row->payload.previous_evidence) {
      auto holds =
          chapter_text_and_hash(conn, previous->chapter_id, previous->source_hash, row->chapter_id);
      if (!holds) return std::unexpected(std::move(holds.error()));
      if (!*holds) continue;
    }
    // Replayed inside the loop, after the writes of the rows before it, not once for the whole
    // chapter.
    auto baseline = replay_relation_edits(conn, roster, *row, *ordinals);
    if (!baseline) return std::unexpected(std::move(baseline.error()));
    if (!*baseline) continue;
    // Listed before the checks below, so ids also names rows that were written earlier or have
    // nothing to fill.
    ids.push_back(row->id);
    if (row->review.auto_written) continue;

    const Values& current = (*baseline)->conflict.current;
    const Values& proposed = (*baseline)->conflict.proposed;
    Values filled;
    filled.wordings.from = fill_gap(current.wordings.from, proposed.wordings.from);
    filled.wordings.to = fill_gap(current.wordings.to, proposed.wordings.to);
    filled.affinity = current.affinity ? current.affinity : proposed.affinity;
    // With nothing filled there is no write, no undo entry and no auto_written mark.
    if (filled.affinity == current.affinity &&
        same_wording(filled.wordings.from, current.wordings.from) &&
        same_wording(filled.wordings.to, current.wordings.to)) {
      continue;
    }
    auto change = write_relation_from_observation(conn, roster, **baseline, filled);
    if (!change) return std::unexpected(std::move(change.error()));
    undo.push_back(std::move(*change));
    // The mark makes a later run skip the write for this row. The undo entry is stored first, so
    // it is kept even if saving the mark fails.
    row->review.auto_written = true;
    if (auto saved = apply_observation_decisions(conn, *row); !saved) return saved;
  }
  return {};
}

}  // namespace quillstead::relations
