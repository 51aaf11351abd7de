/*
 * Turns the review dialog's JSON into typed records, and the undo record and the confirmation's
 * answer back into JSON. Each record has a table of field readers in declaration order, and
 * read_open_record applies that table to an object or to a positional array. The parse functions
 * run those readers over whole values, with nested lists handled by list_field and required_list.
 * Problems come back as message strings, and nothing here touches the database. confirm_undo_json
 * and parse_confirm_undo share one set of keys, so a key changed in one must change in the other.
 */
#include "results/confirm_records.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "json/fields.h"
#include "json/lists.h"
#include "results/relation_changes.h"

namespace quillstead::ai::results {

namespace {

namespace qj = quillstead::json;
using qj::Json;
using qj::OrderedJson;

// A plain function pointer, so list_field and required_list deduce the element type E from the
// reader they are given.
template <class R>
using Reader = std::expected<R, std::string> (*)(const Json&);

// Undeclared keys are skipped: the dialog passes listed records through
// with keys of their own (a field's title, say).
template <class R>
std::expected<R, std::string> read_open_record(const Json& v, std::string_view what,
                                               qj::Fields<R> fields, std::size_t least) {
  // Whatever is not an array goes this way, null and scalars included, so judging them is left to
  // read_record.
  if (!v.is_array()) return qj::read_record<R>(v, what, fields, {.closed = false});
  // Must come before the loop below, which would otherwise index past the end of the table: four
  // elements for a CandLink, which has three fields, stop here.
  if (v.size() > fields.size())
    return std::unexpected("invalid length " + std::to_string(v.size()) +
                           ", expected fewer elements in array");
  // `least` counts positions up to the last member an array may not leave off, so a defaulted
  // member in front of it counts too.
  if (v.size() < least)
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                           std::string(what) + " with " + std::to_string(fields.size()) +
                           " elements");
  // The elements given stand for their keys; the rest are missing.
  Json object = Json::object();
  // Position decides the key, so the order of a table is the array format itself. For a CandLink,
  // ["a", "b"] becomes {"field": "a", "name": "b"}, and reordering the table would silently change
  // what arrays mean.
  for (std::size_t i = 0; i < v.size(); ++i) object[std::string(fields[i].key)] = v[i];
  // Both forms end in the same reader, so type checks and missing keys are treated alike.
  return qj::read_record<R>(object, what, fields, {.closed = false});
}

// Clears the required flag after building the field, so a record without this key is still
// accepted.
template <auto Member, class R = qj::RecordOf<Member>, class E>
qj::Field<R> list_field(std::string_view key, Reader<E> read) {
  auto f =
      qj::field_with<Member, R>(key, [read](const Json& v) { return qj::read_list<E>(v, read); });
  f.required = false;
  return f;
}

// Leaves the required flag as field_with sets it, for lists that must be present even when they
// are empty.
template <auto Member, class R = qj::RecordOf<Member>, class E>
qj::Field<R> required_list(std::string_view key, Reader<E> read) {
  return qj::field_with<Member, R>(key,
                                   [read](const Json& v) { return qj::read_list<E>(v, read); });
}

std::expected<EntityField, std::string> read_entity_field(const Json& v) {
  // Static, so the table is built on the first call and reused for later records.
  static const std::array kFields = {
      qj::field<&EntityField::key>("key"),
      qj::field<&EntityField::value>("value"),
      qj::field<&EntityField::from_chapter>("fromChapter"),
      qj::field<&EntityField::until_chapter>("untilChapter"),
  };
  return read_open_record<EntityField>(v, "struct EntityField", kFields, 2);
}

std::expected<CandLink, std::string> read_cand_link(const Json& v) {
  static const std::array kFields = {
      qj::field<&CandLink::field>("field"),
      qj::field<&CandLink::name>("name"),
      qj::optional_field<&CandLink::label>("label"),
  };
  return read_open_record<CandLink>(v, "struct CandLink", kFields, 2);
}

// An array needs five elements, up to the name. `absorbed` has a default but sits second, so an
// array must still fill its place; only an object can leave it out.
std::expected<AcceptItem, std::string> read_accept_item(const Json& v) {
  static const std::array kFields = {
      qj::field<&AcceptItem::candidate_id>("candidateId"),
      qj::optional_field<&AcceptItem::absorbed>("absorbed"),
      qj::field<&AcceptItem::entity_id>("entityId"),
      qj::field<&AcceptItem::type>("type"),
      qj::field<&AcceptItem::name>("name"),
      qj::optional_field<&AcceptItem::aliases>("aliases"),
      qj::optional_field<&AcceptItem::notes>("notes"),
      list_field<&AcceptItem::fields>("fields", &read_entity_field),
      list_field<&AcceptItem::links>("links", &read_cand_link),
      qj::optional_field<&AcceptItem::parent>("parent"),
      list_field<&AcceptItem::replace>("replace", &read_entity_field),
  };
  return read_open_record<AcceptItem>(v, "struct AcceptItem", kFields, 5);
}

std::expected<AddedAlias, std::string> read_added_alias(const Json& v) {
  static const std::array kFields = {
      qj::field<&AddedAlias::entity_id>("entityId"),
      qj::field<&AddedAlias::alias>("alias"),
  };
  return read_open_record<AddedAlias>(v, "struct AddedAlias", kFields, 2);
}

std::expected<ReplacedField, std::string> read_replaced_field(const Json& v) {
  static const std::array kFields = {
      qj::field<&ReplacedField::field_id>("fieldId"),
      qj::field<&ReplacedField::old>("old"),
  };
  return read_open_record<ReplacedField>(v, "struct ReplacedField", kFields, 2);
}

// Kept as written for the relation undo; only its outline is checked here.
std::expected<Json, std::string> read_relation_edit(const Json& v) {
  // Only the error of this trial read is used. The value itself is returned, and
  // undo_confirmation_in reads it again with the same function when it restores the pairs.
  if (auto change = read_relation_change(v); !change) return std::unexpected(change.error());
  return v;
}

// Starts as an array, so an empty list is written as [] and not as null.
OrderedJson ids_json(const std::vector<std::int64_t>& ids) {
  OrderedJson out = OrderedJson::array();
  for (auto id : ids) out.push_back(id);
  return out;
}

}  // namespace

std::expected<std::vector<EntityField>, std::string> parse_entity_fields(const Json& value) {
  return qj::read_list<EntityField>(value, read_entity_field);
}

std::expected<std::vector<CandLink>, std::string> parse_cand_links(const Json& value) {
  return qj::read_list<CandLink>(value, read_cand_link);
}

std::expected<std::vector<AcceptItem>, std::string> parse_accept_items(const Json& value) {
  return qj::read_list<AcceptItem>(value, read_accept_item);
}

// Only `accept` is required, so a confirmation that merely rejects still sends an empty list for
// it. In array form [[]] is the shortest input that passes the length check.
std::expected<ConfirmInput, std::string> parse_confirm_input(const Json& value) {
  static const std::array kFields = {
      required_list<&ConfirmInput::accept>("accept", &read_accept_item),
      qj::optional_field<&ConfirmInput::reject>("reject"),
      qj::optional_field<&ConfirmInput::accept_changes>("acceptChanges"),
      qj::optional_field<&ConfirmInput::reject_changes>("rejectChanges"),
  };
  return read_open_record<ConfirmInput>(value, "struct ConfirmInput", kFields, 1);
}

// The first three members are the required part. `written` is not in the table because it has no
// array position; it is read separately below.
std::expected<ConfirmUndo, std::string> parse_confirm_undo(const Json& value) {
  static const std::array kFields = {
      qj::field<&ConfirmUndo::entity_ids>("entityIds"),
      required_list<&ConfirmUndo::aliases>("aliases", &read_added_alias),
      qj::field<&ConfirmUndo::candidate_ids>("candidateIds"),
      qj::optional_field<&ConfirmUndo::field_ids>("fieldIds"),
      qj::optional_field<&ConfirmUndo::link_ids>("linkIds"),
      list_field<&ConfirmUndo::replaced>("replaced", &read_replaced_field),
      qj::optional_field<&ConfirmUndo::change_ids>("changeIds"),
      qj::optional_field<&ConfirmUndo::linked_changes>("linkedChanges"),
      list_field<&ConfirmUndo::relation_edits>("relationEdits", &read_relation_edit),
  };
  auto undo = read_open_record<ConfirmUndo>(value, "struct ConfirmUndo", kFields, 3);
  // Returns a failed read before `undo` is dereferenced. An array record also leaves here, without
  // `written`, and undo_confirmation_in later refuses it.
  if (!undo || !value.is_object()) return undo;
  // An absent key leaves `written` empty, but an explicit null counts as present and is refused as
  // not being an object.
  if (auto it = value.find("written"); it != value.end()) {
    if (!it->is_object()) return std::unexpected(qj::unexpected_value_text(*it, "a map", false));
    // Only the values are checked here. Whether the right row keys are there shows in
    // check_rows_ours, which looks each one up.
    for (const auto& row : *it)
      if (!row.is_object()) return std::unexpected(qj::unexpected_value_text(row, "a map", false));
    // Copied whole and unfiltered, since check_rows_ours compares each row for equality with what
    // the database holds now.
    undo->written = *it;
  }
  return undo;
}

// Lists are written even when empty, so a reader meets the same keys each time; only `written` may
// be missing.
OrderedJson confirm_undo_json(const ConfirmUndo& undo) {
  OrderedJson o = OrderedJson::object();
  o["entityIds"] = ids_json(undo.entity_ids);
  OrderedJson aliases = OrderedJson::array();
  for (const auto& a : undo.aliases) {
    OrderedJson e = OrderedJson::object();
    e["entityId"] = a.entity_id;
    e["alias"] = a.alias;
    aliases.push_back(std::move(e));
  }
  o["aliases"] = std::move(aliases);
  o["candidateIds"] = ids_json(undo.candidate_ids);
  o["fieldIds"] = ids_json(undo.field_ids);
  o["linkIds"] = ids_json(undo.link_ids);
  OrderedJson replaced = OrderedJson::array();
  for (const auto& r : undo.replaced) {
    OrderedJson e = OrderedJson::object();
    e["fieldId"] = r.field_id;
    e["old"] = r.old;
    replaced.push_back(std::move(e));
  }
  o["replaced"] = std::move(replaced);
  o["changeIds"] = ids_json(undo.change_ids);
  o["linkedChanges"] = ids_json(undo.linked_changes);
  OrderedJson edits = OrderedJson::array();
  // The stored edits are Json while the output is OrderedJson, so each one passes through its text
  // form to change type.
  for (const auto& e : undo.relation_edits) edits.push_back(OrderedJson::parse(e.dump()));
  o["relationEdits"] = std::move(edits);
  // Left out when there is none. Writing null instead would make parse_confirm_undo refuse the
  // record.
  if (undo.written) o["written"] = OrderedJson::parse(undo.written->dump());
  return o;
}

// The nested `undo` object is in the form parse_confirm_undo reads, so it can be sent back as it
// stands.
OrderedJson confirm_result_json(const ConfirmResult& result) {
  OrderedJson o = OrderedJson::object();
  o["created"] = result.created;
  o["updated"] = result.updated;
  o["changes"] = result.changes;
  o["undo"] = confirm_undo_json(result.undo);
  return o;
}

}  // namespace quillstead::ai::results
