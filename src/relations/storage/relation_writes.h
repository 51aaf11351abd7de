// The write side shared by the scan's evidence store, its automatic writes,
// the adoption of pending evidence and the review: checking a relation text,
// the JSON of evidence records, saving a review, and writing what evidence
// establishes into the pair's card links or an author keyframe. Nothing here
// begins, commits or rolls back: the caller owns the transaction.
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "relations/baseline.h"
#include "relations/evidence.h"
#include "relations/fold.h"
#include "relations/observations.h"
#include "relations/review.h"
#include "relations/roster.h"

namespace quillstead::relations {

// Both people and the label given, the label at most 80 characters, each
// wording at most 48, an identity only forward or mutual; else a `Lore` text.
std::expected<void, AppError> validate_relation_text(const RelationCorrection& change);

// Gives `ref` the card id it resolves to (none for a person known only by
// name); its name stays as written. The roster's problem text otherwise.
std::expected<void, std::string> resolve_change_person(const PersonRoster& roster,
                                                       RelationPersonRef& ref);

// The evidence records as stored (the record writers of evidence.h and
// review.h, with the failure text the relation writes answer).
std::expected<std::string, AppError> write_observation_payload(const Payload& payload);
std::expected<std::string, AppError> write_relation_wordings_json(const RelationWordings& wordings);
// The decision column's text; none for the empty review.
std::expected<std::optional<std::string>, AppError> write_observation_review(const Review& review);

// Saves the row's review: NULL for an empty one, or the row deleted when it
// is also no longer observed.
std::expected<void, AppError> apply_observation_decisions(db::Connection& conn,
                                                          const ObservationRow& row);

// Writes `values` for the baseline's pair at its chapter: into the card
// links when both are cards, else into the author keyframe. Answers the
// pair's rows there before and after, for undo.
std::expected<RelationChange, AppError> write_relation_from_observation(
    db::Connection& conn, const PersonRoster& roster, const RelationBaseline& baseline,
    const Values& values);

}  // namespace quillstead::relations
