/*
 * Reads the JSON of a card save into typed records. The record parsers go through one table-driven
 * reader, which takes either an object or an array of values in table order. The list parsers
 * apply a single-record parser to their elements, and the table of the whole input names those
 * list parsers for its nested lists, so nested records follow the same path. A complaint comes
 * back as text in place of the record.
 */
#include "lore/card_input.h"

#include <array>
#include <utility>

#include "json/fields.h"
#include "json/lists.h"
#include "relations/words.h"

namespace quillstead::lore {

namespace {

using json::Json;

// An array of member values becomes the object it spells, so that one table
// reads both forms; values left off the end count as missing members.
template <class R>
std::expected<R, std::string> read_record_or_array(const Json& v, std::string_view what,
                                                   json::Fields<R> fields) {
  json::RecordRules rules{.closed = false};
  if (!v.is_array()) return json::read_record<R>(v, what, fields, rules);
  // The loop below uses the position in the array to index `fields`, so a longer array has to be
  // refused first: five values against the four-member field table end here.
  if (v.size() > fields.size())
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                           std::string(what) + " with at most " + std::to_string(fields.size()) +
                           " elements");
  Json object = Json::object();
  // The array ["age", "30", 3] read with kFieldTable becomes key "age", value "30", fromChapter 3,
  // and untilChapter counts as missing.
  for (std::size_t i = 0; i < v.size(); ++i) object[std::string(fields[i].key)] = v[i];
  return json::read_record<R>(object, what, fields, rules);
}

// A member that may be left out but is never null.
template <class R>
json::Field<R> not_null(json::Field<R> f) {
  f.required = false;
  f.nullable = false;
  return f;
}

// The order of entries is the order of the array form, so moving or inserting one changes what
// callers' arrays mean; a new member belongs at the end.
const std::array<json::Field<EntityField>, 4> kFieldTable = {
    json::field<&EntityField::key>("key"),
    json::field<&EntityField::value>("value"),
    json::field<&EntityField::from_chapter>("fromChapter"),
    json::field<&EntityField::until_chapter>("untilChapter"),
};

const std::array<json::Field<EntityLink>, 8> kLinkTable = {
    json::field<&EntityLink::id>("id"),
    json::optional_field<&EntityLink::moved>("moved"),
    json::field<&EntityLink::field>("field"),
    json::field<&EntityLink::target_id>("targetId"),
    json::optional_field<&EntityLink::label>("label"),
    json::field_with<&EntityLink::relation_basis>(
        "relationBasis",
        [](const Json& v) -> std::expected<RelationBasis, std::string> {
          // The result is an optional inside an expected: the first dereference below takes off
          // the expected, the second the optional, which is empty only for null.
          auto basis = parse_relation_basis(v);
          if (!basis) return std::unexpected(std::move(basis.error()));
          return **basis;  // null never reaches here
        }),
    json::field<&EntityLink::from_chapter>("fromChapter"),
    json::field<&EntityLink::until_chapter>("untilChapter"),
};

const std::array<json::Field<EntityInput>, 8> kInputTable = {
    json::field_with<&EntityInput::biography>(
        "biography", [](const json::Json& v) { return deserialize_biography(v); }),
    json::field<&EntityInput::name>("name"),
    json::field<&EntityInput::notes>("notes"),
    json::field<&EntityInput::aliases>("aliases"),
    json::field<&EntityInput::excludes>("excludes"),
    json::field_with<&EntityInput::fields>("fields", &parse_entity_fields),
    not_null(json::field_with<&EntityInput::links>("links", &parse_entity_links)),
    json::field_with<&EntityInput::seen_links>("seenLinks", &parse_entity_links),
};

}  // namespace

// Null is a success that holds no value, so callers must tell "no basis" from a complaint.
std::expected<std::optional<RelationBasis>, std::string> parse_relation_basis(const Json& value) {
  if (value.is_null()) return std::optional<RelationBasis>{};
  // Only a string or an object can spell a tagged word; a number, boolean or array gets a
  // complaint naming the two accepted words.
  if (!value.is_string() && !value.is_object())
    return std::unexpected(json::unexpected_value_text(value, "`stated` or `inferred`", false));
  auto basis = relations::read_tagged_word<RelationBasis>(value);
  if (!basis) return std::unexpected(std::move(basis.error()));
  return std::optional<RelationBasis>(*basis);
}

std::expected<EntityField, std::string> parse_entity_field(const Json& value) {
  return read_record_or_array<EntityField>(value, "struct EntityField", kFieldTable);
}

std::expected<std::vector<EntityField>, std::string> parse_entity_fields(const Json& value) {
  return json::read_list<EntityField>(value, &parse_entity_field);
}

std::expected<EntityLink, std::string> parse_entity_link(const Json& value) {
  return read_record_or_array<EntityLink>(value, "struct EntityLink", kLinkTable);
}

std::expected<std::vector<EntityLink>, std::string> parse_entity_links(const Json& value) {
  return json::read_list<EntityLink>(value, &parse_entity_link);
}

std::expected<EntityInput, std::string> parse_entity_input(const Json& value) {
  return read_record_or_array<EntityInput>(value, "struct EntityInput", kInputTable);
}

}  // namespace quillstead::lore
