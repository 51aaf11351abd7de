// The records of one piece of relation evidence, as relation_observations
// keeps it: the JSON text of the payload column (`Payload`) and the records
// nested in it. Written without white space, members in declared order,
// optional members left out or written as null as each record says; read
// with members in any order, unknown members skipped, a repeated member, a
// missing required one, a word outside its set or trailing text refused.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "relations/roster.h"
#include "relations/wordings.h"
#include "relations/words.h"

namespace quillstead::relations {

// The relation the evidence speaks of. Also the author's correction of it.
struct RelationCorrection {
  RelationPersonRef from;  // the person a forward relation goes from
  RelationPersonRef to;
  std::string label;
  RelationKind kind = RelationKind::Interaction;
  RelationDirection direction = RelationDirection::Mutual;
  std::optional<RelationWordings> wordings;
  friend bool operator==(const RelationCorrection&, const RelationCorrection&) = default;
};

// The context chapter the evidence also rests on, with its text's source
// hash when the evidence was stored.
struct PreviousEvidence {
  std::int64_t chapter_id = 0;
  std::string source_hash;
  bool rechecked = false;
  friend bool operator==(const PreviousEvidence&, const PreviousEvidence&) = default;
};

// An earlier interaction of the pair turns out not to be what it seemed.
struct RelationRevelation {
  RevelationKind kind = RevelationKind::Staged;
  std::string reference;  // the words of the quote that point at it
  std::optional<std::uint64_t> chapter_ordinal;
  friend bool operator==(const RelationRevelation&, const RelationRevelation&) = default;
};

struct Payload {
  RelationCorrection change;
  std::optional<std::string> relation_key;
  std::optional<EvidenceBasis> overview;
  std::optional<TimeKind> time_kind;
  std::optional<std::string> occurred_when;
  std::optional<Affinity> affinity;
  std::optional<ContactKind> contact_kind;
  std::optional<PreviousEvidence> previous_evidence;
  std::optional<RelationRevelation> revelation;
  bool negative_needs_review = false;
  bool suggest_adoption = false;
  // Copied, compared and written back as it is; nothing is decided on it.
  bool automatic = false;
  std::optional<std::string> uncertain_reason;
  friend bool operator==(const Payload&, const Payload&) = default;
};

// A copy of an evidence as it was read, kept for its later adoption.
struct AdoptionDraft {
  Payload payload;
  std::string quote;
  std::int64_t row_id = 0;
  std::int64_t chapter_id = 0;
};

std::expected<RelationCorrection, std::string> read_relation_correction(const json::Json& v);
std::expected<Payload, std::string> read_payload(const json::Json& v);
// The payload column's text; the JSON reader's error otherwise.
std::expected<Payload, std::string> parse_observation_payload(std::string_view text);

void write_relation_correction(json::TextWriter& w, const RelationCorrection& change);
void write_payload(json::TextWriter& w, const Payload& payload);
// The text stored in relation_observations.payload.
std::string observation_payload_json(const Payload& payload);

// One member each, into the open object.
void write_relation_kind_field(json::TextWriter& w, RelationKind kind);  // "kind"
void write_time_kind(json::TextWriter& w, std::string_view name, TimeKind time_kind);
void write_evidence_basis(json::TextWriter& w, EvidenceBasis basis);  // "overview"
void write_contact_kind(json::TextWriter& w, std::string_view name, ContactKind contact);
void write_revelation_kind(json::TextWriter& w, RevelationKind kind);  // "kind"

}  // namespace quillstead::relations
