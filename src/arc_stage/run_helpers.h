// Small steps of the analysis run that live beside the arc stage: settling
// the candidates that only repeat a card, counting which planned chapters
// now hold a result that fits the planned text, and reading and filtering
// the candidates of the run's grouping step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "text/shared_text.h"

namespace quillstead::arcs::stage {

// Accepts every pending candidate that names a live card and adds nothing to
// it, one statement each; a candidate known only from a placeholder stays
// pending. Stops at the first failure, keeping the updates before it.
std::expected<void, AppError> auto_accept_matching_candidates(db::Connection& conn);

enum class BaselineStage { Extraction, Arcs };

// One chapter as the run planned it for a stage.
struct PlannedChapter {
  std::int64_t chapter_id = 0;
  text::SharedText text;  // shared with the run's plan
  std::int64_t ignore_generation = 0;
  std::int64_t custom_category_count = 0;  // extraction only
};

struct BaselineCounts {
  std::size_t current = 0;
  std::size_t stale = 0;
  friend bool operator==(const BaselineCounts&, const BaselineCounts&) = default;
};

// A chapter whose ignore moved on (or that the author's ignore now covers)
// is not counted; any other counts as current when the stage's stored row
// fits the planned text and generation, and as stale otherwise.
db::Result<BaselineCounts> count_current_baselines(db::Connection& conn, BaselineStage stage,
                                                   const std::vector<PlannedChapter>& planned);

// Where the reading of one group of the grouping answer stands.
struct GroupCursor {
  const json::Json* group = nullptr;  // an array of the model's values
  std::size_t next = 0;
};

// The next value from the cursor on that reads as a signed 64-bit id (an
// integer, or a text of an optionally signed decimal number with white space
// around it), is allowed and not yet taken; none once the group is used up.
std::optional<std::int64_t> next_group_member_id(GroupCursor& cursor,
                                                 const std::unordered_set<std::int64_t>& allowed,
                                                 const std::unordered_set<std::int64_t>& taken);

// A candidate as the grouping step is offered it, with the chapters its
// evidence names (none for evidence without a chapter).
struct OfferedCandidate {
  std::int64_t id = 0;
  std::vector<std::optional<std::int64_t>> evidence_chapters;
  friend bool operator==(const OfferedCandidate&, const OfferedCandidate&) = default;
};

// Drops, in place and keeping the order of the rest, the excluded candidates
// and those with evidence from an excluded chapter.
void retain_candidates_outside(std::vector<OfferedCandidate>& candidates,
                               const std::unordered_set<std::int64_t>& excluded_candidates,
                               const std::unordered_set<std::int64_t>& excluded_chapters);

}  // namespace quillstead::arcs::stage
