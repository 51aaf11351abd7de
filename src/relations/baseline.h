// What the book already states for the pair of one evidence at its chapter
// (the baseline): from the pair's card links when both are cards, else from
// the author's keyframes in relation_edits; and whether the evidence
// contradicts it. Recalled evidence is compared with what holds from the
// start.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "relations/evidence.h"
#include "relations/links.h"
#include "relations/observations.h"
#include "relations/review.h"
#include "relations/roster.h"

namespace quillstead::relations {

// Chapter id → 1-based ordinal in reading order.
using ChapterOrdinals = std::unordered_map<std::int64_t, std::int64_t>;

struct RelationBaseline {
  RelationPair pair;
  std::optional<std::int64_t> at_chapter;  // where a write lands; none: undated
  std::optional<std::int64_t> replaces_chapter;
  std::optional<std::int64_t> edit_id;  // the keyframe at at_chapter, from relation_edits only
  RelationConflict conflict;            // current and proposed values
  std::vector<LinkRow> links;           // the current keyframe's links; empty from relation_edits
};

// The label trimmed; blank, "（未写关系）" and "未有依据" become the empty
// wording with no basis.
RelationWording clean_wording(const RelationWording& wording);

// None when the evidence's people do not resolve.
db::Result<std::optional<RelationBaseline>> replay_relation_edits(db::Connection& conn,
                                                                  const PersonRoster& roster,
                                                                  const ObservationRow& row,
                                                                  const ChapterOrdinals& ordinals);

// The baseline's conflict when the two sides differ (and the review did not
// keep exactly this conflict), else none.
std::optional<RelationConflict> baseline_conflict(const RelationBaseline& baseline,
                                                  const ObservationRow& row);

// The conflict of an evidence offered for adoption; none for any other.
db::Result<std::optional<RelationConflict>> merge_author_edits(db::Connection& conn,
                                                               const PersonRoster& roster,
                                                               const ObservationRow& row,
                                                               const ChapterOrdinals& ordinals);

}  // namespace quillstead::relations
