/*
 * Turns the decision stored for a piece of evidence into JSON text and back. Reading runs the text
 * through a strict parse, then through one field table per record, where a nested record is handed
 * to its own reader; a failure at any depth comes back as a plain error text. Writing walks the
 * same structure by hand, so a member added to a table needs its counterpart in the matching
 * writer.
 */
#include "relations/review.h"

#include "json/fields.h"
#include "json/parse.h"
#include "relations/word_members.h"

namespace quillstead::relations {

namespace {
// Shared by the three records below: a member that is not in the field table is skipped, so text
// with extra members still reads.
constexpr json::RecordRules kOpen{.closed = false};
}  // namespace

// Compares with a default Review, so a field added to the struct counts at once through the
// defaulted operator==. A review with nothing but a kept conflict is not empty and does get
// written.
bool is_empty_review(const Review& review) { return review == Review{}; }

std::expected<Values, std::string> read_values(const json::Json& v) {
  static const json::Field<Values> kFields[] = {
      json::field_with<&Values::affinity>("affinity", read_word<Affinity>),
      json::field_with<&Values::wordings>("wordings", read_relation_wordings_value),
  };
  return json::read_record<Values>(v, "struct Values", kFields, kOpen);
}

std::expected<RelationConflict, std::string> read_relation_conflict(const json::Json& v) {
  static const json::Field<RelationConflict> kFields[] = {
      json::field_with<&RelationConflict::actors>("actors", read_relation_actors),
      json::field_with<&RelationConflict::current>("current", read_values),
      json::field_with<&RelationConflict::proposed>("proposed", read_values),
      json::field_with<&RelationConflict::affinity_basis>("affinityBasis",
                                                          read_word<RelationBasis>),
  };
  return json::read_record<RelationConflict>(v, "struct RelationConflict", kFields, kOpen);
}

std::expected<Review, std::string> read_review(const json::Json& v) {
  static const json::Field<Review> kFields[] = {
      json::field<&Review::ignored>("ignored"),
      json::field_with<&Review::correction>("correction", read_relation_correction),
      json::optional_field<&Review::adopted>("adopted"),
      json::optional_field<&Review::auto_written>("auto_written"),
      json::field_with<&Review::kept_conflict>("kept_conflict", read_relation_conflict),
  };
  return json::read_record<Review>(v, "struct Review", kFields, kOpen);
}

std::expected<Review, std::string> parse_observation_review(std::string_view text) {
  auto value = json::parse_strict(text);
  // Malformed JSON and a well-formed value of the wrong shape both end as the same kind of error
  // text.
  if (!value) return std::unexpected(std::move(value.error()));
  return read_review(*value);
}

void write_values(json::TextWriter& w, const Values& values) {
  w.begin_object();
  write_affinity(w, "affinity", values.affinity);
  w.key("wordings");
  write_relation_wordings(w, values.wordings);
  w.end_object();
}

void write_relation_conflict(json::TextWriter& w, const RelationConflict& conflict) {
  w.begin_object();
  w.key("actors");
  w.begin_array();
  for (const auto& actor : conflict.actors) write_person_ref(w, actor);
  w.end_array();
  w.key("current");
  write_values(w, conflict.current);
  w.key("proposed");
  write_values(w, conflict.proposed);
  write_relation_basis(w, "affinityBasis", conflict.affinity_basis);
  w.end_object();
}

void write_relation_proposal(json::TextWriter& w, std::string_view name,
                             const std::optional<RelationConflict>& conflict) {
  w.key(name);
  if (conflict)
    write_relation_conflict(w, *conflict);
  else
    w.null();
}

std::optional<std::string> observation_review_json(const Review& review) {
  if (is_empty_review(review)) return std::nullopt;
  json::TextWriter w;
  w.begin_object();
  w.key("ignored");
  w.boolean(review.ignored);
  w.key("correction");
  if (review.correction)
    write_relation_correction(w, *review.correction);
  else
    w.null();
  // Both flags are optional fields in read_review, so text without them still reads.
  write_flag_if_set(w, "adopted", review.adopted);
  write_flag_if_set(w, "auto_written", review.auto_written);
  // The test here drops the whole member when there is no conflict, unlike "correction", which is
  // written as null.
  if (review.kept_conflict) write_relation_proposal(w, "kept_conflict", review.kept_conflict);
  w.end_object();
  return std::string(w.text());
}

}  // namespace quillstead::relations
