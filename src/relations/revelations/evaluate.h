// Revelations: later evidence that discloses an earlier interaction of the
// same pair as staged, controlled, done under a false name, or misjudged.
// The evaluation picks, for each usable revelation, the one earlier evidence
// it overturns, and answers a map from that evidence to the revelation.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "relations/evidence.h"
#include "relations/observations.h"
#include "relations/review.h"
#include "relations/roster.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {

// The revelation that overturns one evidence: where its own quote stands now.
struct RevelationHit {
  std::int64_t id = 0;  // the revelation evidence
  std::int64_t chapter_id = 0;
  std::string quote;
  std::uint64_t start = 0;  // UTF-16 units in the chapter's current text
  std::uint64_t end = 0;
  RevelationKind kind = RevelationKind::Staged;
  friend bool operator==(const RevelationHit&, const RevelationHit&) = default;
};

// The draft's chapters by id; the pointers outlive the call.
using ChaptersById = std::unordered_map<std::int64_t, const ScanChapter*>;

// Overturned evidence id → its revelation. Rows that cannot take part (people
// unresolved, chapter or quote not found) are left out; never fails.
std::unordered_map<std::int64_t, RevelationHit> evaluate_observations(
    const std::vector<ObservationRow>& rows, const ChaptersById& chapters,
    const PersonRoster& roster);

// Whether a revelation's own quote supports it: a reference of 2 to 100
// letters or digits that the quote holds, and the chapter it names, if any.
bool revelation_supported_by_quote(const RelationRevelation& revelation, std::string_view quote);

}  // namespace quillstead::relations
