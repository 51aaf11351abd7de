// Matching a rescan's evidence to what earlier scans stored for the chapter,
// so that a confirmed row is updated in place and keeps the author's review.
// Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "relations/evidence.h"
#include "relations/observations.h"

namespace quillstead::relations {

using Utf16Span = std::pair<std::uint64_t, std::uint64_t>;  // [start, end)

// Both with a card id: the ids; else the names, trimmed and lower-cased.
bool same_person_ref(const RelationPersonRef& x, const RelationPersonRef& y);
// Kind, direction and normalised label equal, the people in order, or
// either way round for a direction other than forward.
bool same_relation_change(const RelationCorrection& x, const RelationCorrection& y);

// Hostile or strained for an interaction turn of legacy or doubtful evidence.
std::optional<Affinity> negative_turn_grade(bool legacy, const Payload& payload);

// Takes over what the stored payload knew and the new one leaves open.
void carry_stored_details(const Payload& stored, Payload& fresh);

// The chapter and hash of the context the scan gave.
struct ContextEvidence {
  std::int64_t chapter_id = 0;
  std::string source_hash;
};
bool matches_context(const PreviousEvidence& previous,
                     const std::optional<ContextEvidence>& context);

struct NewEvidence {
  const Payload& payload;
  Utf16Span span;
  std::string_view quote;
};

// 0 (best) to 3, or none when the stored row is no candidate.
std::optional<int> match_stored_observations(const ObservationRow& stored,
                                             const std::optional<Utf16Span>& stored_span,
                                             const NewEvidence& fresh, bool legacy,
                                             bool context_changed,
                                             const std::optional<ContextEvidence>& context);

}  // namespace quillstead::relations
