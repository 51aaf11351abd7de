// Storing one scanned chapter's evidence, in one transaction: refused when
// the chapter or its context changed since the estimate; each observation
// checked against the text, its people resolved, matched with the evidence
// of earlier scans (a confirmed row is updated in place and keeps its
// review); the chapter stamped; then the automatic writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "relations/evidence.h"
#include "relations/fold.h"
#include "relations/storage/scan_plan.h"

namespace quillstead::relations {

// One observation of the reply, after the scan's rule checks.
struct ScanObservation {
  std::optional<std::int64_t> basis_chapter;  // rests on the previous chapter
  std::optional<RelationRevelation> revelation;
  std::string from;
  std::string to;
  std::string label;
  std::string quote;
  std::int64_t start_offset = 0;  // UTF-16 units in the chapter content
  std::optional<std::string> relation_key;
  std::optional<std::string> occurred_when;
  std::optional<std::string> uncertain_reason;
  std::optional<RelationWordings> wordings;
  RelationKind kind = RelationKind::Interaction;
  std::optional<TimeKind> time_kind;
  RelationDirection direction = RelationDirection::Mutual;
  std::optional<ContactKind> contact_kind;
  EvidenceBasis basis = EvidenceBasis::State;
  std::optional<Affinity> affinity;
};

// A planned chapter as the scan estimated it, with what the model said.
struct ScanChapterInput {
  PlannedScanChapter chapter;
  std::optional<PlannedScanChapter> context;  // the chapter given as prior text
  std::vector<ScanObservation> observations;  // in reply order
};

struct ScanStoreResult {
  std::vector<RelationChange> undo;       // one per automatic write
  std::vector<std::int64_t> written_ids;  // rows past the automatic gate
};

// Outside any other transaction; any failure rolls the chapter back whole.
std::expected<ScanStoreResult, AppError> store_relation_scan_chapter(db::Connection& conn,
                                                                     const ScanChapterInput& input);

// The chapter (and its context, still just before it) exactly as estimated
// and not ignored; else "章节已变化，请重新估算角色关系整理".
std::expected<void, AppError> check_scan_chapters_unchanged(
    db::Connection& conn, const PlannedScanChapter& chapter,
    const std::optional<PlannedScanChapter>& context);
std::expected<bool, AppError> chapter_matches_estimate(db::Connection& conn,
                                                       const PlannedScanChapter& chapter);

}  // namespace quillstead::relations
