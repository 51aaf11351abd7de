// The replays a strip may cut. A candidate that comes back from the page is
// untrusted: a replay written by hand would cut any span off the author's
// paid text. So the book remembers each replay the guard reported to the
// page, for its chapter, request and text, together with the recovery the
// back end holds for it, and a strip honours only such a replay, once.
#pragma once

#include <cstdint>
#include <optional>

#include "context/recovery_records.h"
#include "work/issued_records.h"

namespace quillstead::continuation {

// The page was told `recovery` of `chapter_id`; nothing is remembered when
// its guard reports no replay.
void issue_replay(work::IssuedRecords& issued, std::int64_t chapter_id,
                  const context::Recovery& recovery);

// The recovery the replay of `candidate` was issued with, while it is unused.
std::optional<context::Recovery> issued_replay(const work::IssuedRecords& issued,
                                               std::int64_t chapter_id,
                                               const context::Recovery& candidate);

// Once the strip it allowed has been kept.
void spend_replay(work::IssuedRecords& issued, std::int64_t chapter_id,
                  const context::Recovery& candidate);

}  // namespace quillstead::continuation
