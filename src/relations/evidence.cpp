/*
 * Converts relation evidence between its records and JSON text. Reading goes through static field
 * tables, one for each record, with nested records handled by their own reader functions; writing
 * is spelled out member by member in a fixed order. The two halves share no list of members, so a
 * new member has to be added to both the table and the writer. A member missing from its table
 * would be skipped silently, since unknown members are allowed.
 */
#include "relations/evidence.h"

#include <charconv>

#include "json/fields.h"
#include "json/parse.h"
#include "relations/word_members.h"

namespace quillstead::relations {

namespace {

// Used by every record read here, so text with additional members still loads.
constexpr json::RecordRules kOpen{.closed = false};

std::expected<PreviousEvidence, std::string> read_previous_evidence(const json::Json& v) {
  static const json::Field<PreviousEvidence> kFields[] = {
      json::field<&PreviousEvidence::chapter_id>("chapter_id"),
      json::field<&PreviousEvidence::source_hash>("source_hash"),
      json::optional_field<&PreviousEvidence::rechecked>("rechecked"),
  };
  return json::read_record<PreviousEvidence>(v, "struct PreviousEvidence", kFields, kOpen);
}

std::expected<RelationRevelation, std::string> read_revelation(const json::Json& v) {
  static const json::Field<RelationRevelation> kFields[] = {
      json::field_with<&RelationRevelation::kind>("kind", read_word<RevelationKind>),
      json::field<&RelationRevelation::reference>("reference"),
      json::field<&RelationRevelation::chapter_ordinal>("chapterOrdinal"),
  };
  return json::read_record<RelationRevelation>(v, "struct RelationRevelation", kFields, kOpen);
}

// Always writes the member, as null when there is no text. A caller that wants the member left out
// has to test first, as write_payload does for occurred_when.
void write_optional_text(json::TextWriter& w, std::string_view name,
                         const std::optional<std::string>& text) {
  w.key(name);
  if (text)
    w.string(*text);
  else
    w.null();
}

void write_previous_evidence(json::TextWriter& w, const PreviousEvidence& previous) {
  w.begin_object();
  w.key("chapter_id");
  w.integer(previous.chapter_id);
  w.key("source_hash");
  w.string(previous.source_hash);
  write_flag_if_set(w, "rechecked", previous.rechecked);
  w.end_object();
}

void write_revelation(json::TextWriter& w, const RelationRevelation& revelation) {
  w.begin_object();
  write_revelation_kind(w, revelation.kind);
  w.key("reference");
  w.string(revelation.reference);
  w.key("chapterOrdinal");
  if (revelation.chapter_ordinal) {
    // The largest 64-bit unsigned value has 20 digits, so 24 bytes always suffice and the error
    // code of to_chars needs no check. Writing the digits raw keeps values above the signed range
    // exact.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, *revelation.chapter_ordinal).ptr;
    w.raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace

// Serves both the change inside a payload and an author's correction, so a change to this table
// affects both.
std::expected<RelationCorrection, std::string> read_relation_correction(const json::Json& v) {
  static const json::Field<RelationCorrection> kFields[] = {
      json::field_with<&RelationCorrection::from>("from", read_person_ref),
      json::field_with<&RelationCorrection::to>("to", read_person_ref),
      json::field<&RelationCorrection::label>("label"),
      json::field_with<&RelationCorrection::kind>("kind", read_word<RelationKind>),
      json::field_with<&RelationCorrection::direction>("direction", read_word<RelationDirection>),
      json::field_with<&RelationCorrection::wordings>("wordings", read_relation_wordings_value),
  };
  return json::read_record<RelationCorrection>(v, "struct RelationCorrection", kFields, kOpen);
}

// The flags are optional fields and default to false in Payload, which fits a writer that leaves
// unset flags out.
std::expected<Payload, std::string> read_payload(const json::Json& v) {
  static const json::Field<Payload> kFields[] = {
      json::field_with<&Payload::change>("change", read_relation_correction),
      json::field<&Payload::relation_key>("relation_key"),
      json::field_with<&Payload::overview>("overview", read_word<EvidenceBasis>),
      json::field_with<&Payload::time_kind>("time_kind", read_word<TimeKind>),
      json::field<&Payload::occurred_when>("occurred_when"),
      json::field_with<&Payload::affinity>("affinity", read_word<Affinity>),
      json::field_with<&Payload::contact_kind>("contact_kind", read_word<ContactKind>),
      json::field_with<&Payload::previous_evidence>("previous_evidence", read_previous_evidence),
      json::field_with<&Payload::revelation>("revelation", read_revelation),
      json::optional_field<&Payload::negative_needs_review>("negative_needs_review"),
      json::optional_field<&Payload::suggest_adoption>("suggest_adoption"),
      json::optional_field<&Payload::automatic>("automatic"),
      json::field<&Payload::uncertain_reason>("uncertain_reason"),
  };
  return json::read_record<Payload>(v, "struct Payload", kFields, kOpen);
}

// Fails in two stages with the same error type: first if the text is not valid JSON, then if the
// value does not fit the record.
std::expected<Payload, std::string> parse_observation_payload(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_payload(*value);
}

void write_relation_kind_field(json::TextWriter& w, RelationKind kind) {
  write_word(w, "kind", kind);
}
void write_time_kind(json::TextWriter& w, std::string_view name, TimeKind time_kind) {
  write_word(w, name, time_kind);
}
void write_evidence_basis(json::TextWriter& w, EvidenceBasis basis) {
  write_word(w, "overview", basis);
}
void write_contact_kind(json::TextWriter& w, std::string_view name, ContactKind contact) {
  write_word(w, name, contact);
}
// The same member name as in write_relation_kind_field but with another set of words; the two
// belong in different objects, the revelation and the change.
void write_revelation_kind(json::TextWriter& w, RevelationKind kind) {
  write_word(w, "kind", kind);
}

void write_relation_correction(json::TextWriter& w, const RelationCorrection& change) {
  w.begin_object();
  w.key("from");
  write_person_ref(w, change.from);
  w.key("to");
  write_person_ref(w, change.to);
  w.key("label");
  w.string(change.label);
  write_relation_kind_field(w, change.kind);
  write_word(w, "direction", change.direction);
  // Left out altogether when absent, not written as null.
  if (change.wordings) write_wordings_field(w, change.wordings);
  w.end_object();
}

// Absent members follow two rules: relation_key and uncertain_reason are still written, as null,
// while overview, time_kind, occurred_when, contact_kind, previous_evidence and revelation are
// left out. Changing either rule, or the order of the calls, changes the stored text of the same
// payload.
void write_payload(json::TextWriter& w, const Payload& p) {
  w.begin_object();
  w.key("change");
  write_relation_correction(w, p.change);
  write_optional_text(w, "relation_key", p.relation_key);
  if (p.overview) write_evidence_basis(w, *p.overview);
  if (p.time_kind) write_time_kind(w, "time_kind", *p.time_kind);
  if (p.occurred_when) write_optional_text(w, "occurred_when", p.occurred_when);
  optional_word(w, "affinity", p.affinity);
  if (p.contact_kind) write_contact_kind(w, "contact_kind", *p.contact_kind);
  if (p.previous_evidence) {
    w.key("previous_evidence");
    write_previous_evidence(w, *p.previous_evidence);
  }
  if (p.revelation) {
    w.key("revelation");
    write_revelation(w, *p.revelation);
  }
  write_flag_if_set(w, "negative_needs_review", p.negative_needs_review);
  write_flag_if_set(w, "suggest_adoption", p.suggest_adoption);
  write_flag_if_set(w, "automatic", p.automatic);
  write_optional_text(w, "uncertain_reason", p.uncertain_reason);
  w.end_object();
}

std::string observation_payload_json(const Payload& payload) {
  json::TextWriter w;
  write_payload(w, payload);
  // Copies the text out, because the writer that holds it ends with this function.
  return std::string(w.text());
}

}  // namespace quillstead::relations
