// What has been decided about one piece of relation evidence: the JSON text
// of relation_observations.decision (`Review`), with the conflict kept for
// the author (`RelationConflict`, its two sides `Values`). The empty review
// is never written as JSON: the column holds NULL, and NULL reads as it.
// The read and write rules are those of the evidence records (evidence.h).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "relations/evidence.h"
#include "relations/roster.h"
#include "relations/wordings.h"
#include "relations/words.h"

namespace quillstead::relations {

struct Values {
  std::optional<Affinity> affinity;
  RelationWordings wordings;
  friend bool operator==(const Values&, const Values&) = default;
};

// "current": what the relations hold for the pair now; "proposed": what the
// evidence would make of it.
struct RelationConflict {
  RelationActors actors;  // in the order of the evidence
  Values current;
  Values proposed;
  std::optional<RelationBasis> affinity_basis;
  friend bool operator==(const RelationConflict&, const RelationConflict&) = default;
};

struct Review {
  bool ignored = false;
  std::optional<RelationCorrection> correction;
  bool adopted = false;
  bool auto_written = false;
  std::optional<RelationConflict> kept_conflict;
  friend bool operator==(const Review&, const Review&) = default;
};

// Not ignored, no correction, not adopted, not auto-written, no conflict.
bool is_empty_review(const Review& review);

std::expected<Values, std::string> read_values(const json::Json& v);
std::expected<RelationConflict, std::string> read_relation_conflict(const json::Json& v);
std::expected<Review, std::string> read_review(const json::Json& v);
// The decision column's text ("ignored" required); the JSON reader's error
// otherwise.
std::expected<Review, std::string> parse_observation_review(std::string_view text);

// {"affinity":word or null,"wordings":{…}}.
void write_values(json::TextWriter& w, const Values& values);
void write_relation_conflict(json::TextWriter& w, const RelationConflict& conflict);
// The member `name`: null when none, else the conflict.
void write_relation_proposal(json::TextWriter& w, std::string_view name,
                             const std::optional<RelationConflict>& conflict);
// The decision column's text; none (SQL NULL) for the empty review.
std::optional<std::string> observation_review_json(const Review& review);

}  // namespace quillstead::relations
