/*
 * Converts sources of real-world material between C++ records and JSON. The write functions build
 * ordered objects key by key, with Candidate nesting the Reference form for its source, atlas and
 * references. The read functions go the other way through tables that tie each JSON key to a
 * member, and they return a message instead of throwing. At the database boundary those messages
 * become an AppError: citation_column wraps a failed parse with its column, and stored_json_text
 * turns a record into the text to be stored. Keys in a writer and its reader table have to match,
 * or a stored value no longer reads back.
 */
#include "materials/material_records.h"

#include <array>

#include "json/fields.h"
#include "json/lists.h"
#include "json/parse.h"
#include "materials/citation_text.h"
#include "materials/record_json.h"
#include "text/utf8.h"

namespace quillstead::materials {

namespace {

using json::Json;
using json::OrderedJson;

using record_json::or_null;
using record_json::text_array;

// The length is counted in characters, not bytes, so a single multi-byte UTF-8 character passes
// while "" and "AB" fail. The last argument of the message call separates a string of the wrong
// length (true) from a value that is no string at all (false).
std::expected<std::string, std::string> read_grade(const Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (!s.empty() && text::char_count(s) == 1) return s;
    return std::unexpected(json::unexpected_value_text(v, "a character", true));
  }
  return std::unexpected(json::unexpected_value_text(v, "a character", false));
}

std::expected<Reference, std::string> read_reference(const Json& v) {
  static const std::array<json::Field<Reference>, 2> fields = {
      json::field<&Reference::title>("title"),
      json::field<&Reference::url>("url"),
  };
  return json::read_record<Reference>(v, "struct Reference", fields, {.closed = false});
}

// Accepts integers from 0 to 255. For 300 the flag passed to the message is true, since the value
// is an integer but out of range; for "3" or 2.5 it is false, since the type itself is wrong.
std::expected<std::uint8_t, std::string> read_u8(const Json& v) {
  if (auto x = json::strict_integer<std::uint8_t>(v)) return *x;
  return std::unexpected(json::unexpected_value_text(v, "u8", v.is_number_integer()));
}

}  // namespace

OrderedJson write_reference(const Reference& reference) {
  OrderedJson out = OrderedJson::object();
  out["title"] = reference.title;
  out["url"] = or_null(reference.url);
  return out;
}

// OrderedJson keeps insertion order, so the order of these assignments is the member order of the
// stored text. An absent optional is still written, as null, so all five keys are present.
OrderedJson write_citation(const Citation& citation) {
  OrderedJson out = OrderedJson::object();
  out["title"] = citation.title;
  out["url"] = or_null(citation.url);
  out["grade"] = citation.grade;
  out["passageId"] = or_null(citation.passage_id);
  out["clueId"] = or_null(citation.clue_id);
  return out;
}

OrderedJson write_material_candidate(const Candidate& candidate) {
  OrderedJson out = OrderedJson::object();
  out["id"] = candidate.id;
  out["title"] = candidate.title;
  out["era"] = or_null(candidate.era);
  out["year"] = or_null(candidate.year);
  out["dateLabel"] = or_null(candidate.date_label);
  out["sourceKind"] = candidate.source_kind;
  out["source"] = write_reference(candidate.source);
  // Both branches must have the same type, hence the explicit OrderedJson around nullptr; an
  // absent atlas becomes null and keeps its key.
  out["atlas"] = candidate.atlas ? write_reference(*candidate.atlas) : OrderedJson(nullptr);
  out["references"] = record_json::array_of(candidate.references, write_reference);
  out["preview"] = text_array(candidate.preview);
  out["atlasSummary"] = or_null(candidate.atlas_summary);
  out["motifs"] = text_array(candidate.motifs);
  out["sensitivity"] = candidate.sensitivity;
  return out;
}

std::expected<Citation, std::string> read_citation(const Json& value) {
  // The order of this table matters as well as its keys: the array form is matched by position, so
  // moving an entry would change how such a citation reads.
  static const std::array<json::Field<Citation>, 5> fields = {
      json::field<&Citation::title>("title"),
      json::field<&Citation::url>("url"),
      json::field_with<&Citation::grade>("grade", read_grade),
      json::field<&Citation::passage_id>("passageId"),
      json::field<&Citation::clue_id>("clueId"),
  };
  return json::read_record<Citation>(value, "struct Citation", fields,
                                     {.closed = false, .sequence = true});
}

std::expected<Citation, std::string> parse_citation(std::string_view text) {
  // Read without a parsed value in between; it refuses a repeated key and
  // trailing text as the strict parser does, so a stored citation never
  // reads as one of two different records.
  return read_citation_text(text);
}

std::expected<Candidate, std::string> read_material_candidate(const Json& value) {
  static const std::array<json::Field<Candidate>, 13> fields = {
      json::field<&Candidate::id>("id"),
      json::field<&Candidate::title>("title"),
      json::field<&Candidate::era>("era"),
      json::field<&Candidate::year>("year"),
      json::field<&Candidate::date_label>("dateLabel"),
      json::field<&Candidate::source_kind>("sourceKind"),
      json::field_with<&Candidate::source>("source", read_reference),
      json::field_with<&Candidate::atlas>("atlas", read_reference),
      json::field_with<&Candidate::references>(
          "references",
          [](const Json& v) { return json::read_list<Reference>(v, read_reference); }),
      json::field<&Candidate::preview>("preview"),
      json::field<&Candidate::atlas_summary>("atlasSummary"),
      json::field<&Candidate::motifs>("motifs"),
      json::field_with<&Candidate::sensitivity>("sensitivity", read_u8),
  };
  // Unlike a citation, a candidate does not ask for the array form here.
  return json::read_record<Candidate>(value, "struct Candidate", fields, {.closed = false});
}

// With column 3, name "citation" and problem "bad", the message is "conversion failed for column 3
// `citation` (text): bad".
AppError column_conversion_error(int column, std::string_view name, std::string_view problem) {
  return AppError::database("conversion failed for column " + std::to_string(column) + " `" +
                            std::string(name) + "` (text): " + std::string(problem));
}

// The error names the column "citation" whatever index is passed, so this suits only columns of
// that name.
std::expected<Citation, AppError> citation_column(const db::Statement& row, int column) {
  auto citation = parse_citation(row.text(column));
  if (!citation)
    return std::unexpected(column_conversion_error(column, "citation", citation.error()));
  return std::move(*citation);
}

std::expected<std::string, AppError> stored_json_text(const OrderedJson& value) {
  try {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(AppError::materials("保存框架的资料格式出错"));
  }
}

}  // namespace quillstead::materials
