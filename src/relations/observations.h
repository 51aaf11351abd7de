// Reading relation evidence: relation_observations rows of live chapters,
// each with its payload and review parsed, and the two people an evidence
// names. Positions here count UTF-16 code units of the chapter text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "relations/evidence.h"
#include "relations/review.h"
#include "relations/roster.h"

namespace quillstead::relations {

struct ObservationRow {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::string source_hash;  // of the text the quote and offset refer to
  std::uint64_t start_offset = 0;
  std::string quote;
  Payload payload;
  Review review;  // the empty review for a NULL decision
  bool observed = true;
};

// Which column the ids of load_relation_observations name; a fixed choice,
// never text from outside.
enum class ObservationKey { Chapter, Id };

// The rows whose chapter (or id) is listed, of live chapters only, ordered by
// start offset then id across all listed chapters. An empty list reads
// nothing.
db::Result<std::vector<ObservationRow>> load_relation_observations(
    db::Connection& conn, ObservationKey key, const std::vector<std::int64_t>& ids);

// The reader of one row over the columns id, chapter_id, source_hash,
// start_offset, quote, payload, decision, observed.
db::Result<ObservationRow> read_observation_row(const db::Statement& row);

// Whether some observed evidence of a live chapter carries a revelation.
db::Result<bool> any_revelation_observed(db::Connection& conn);

// The two people of a change ("from", then "to"), or a problem text.
std::expected<std::array<ResolvedPerson, 2>, std::string> resolve_observation_actors(
    const PersonRoster& roster, const RelationCorrection& change);

}  // namespace quillstead::relations
