/*
 * Turns move records into JSON and back. Writing builds ordered objects by hand; reading goes
 * through static tables that tie each key to a struct field, with nested records read by the
 * function named in the outer table's entry. The two sides have to agree: the order of a table is
 * also the order of the values in the array form, and since the readers refuse unknown keys, a key
 * added only to a writer would make its own output unreadable.
 */
#include "lore/entity_move/move_records.h"

#include <array>

#include "json/fields.h"
#include "json/lists.h"

namespace quillstead::lore {

namespace {

using json::Json;
using json::OrderedJson;

// `closed` refuses unknown keys and `sequence` admits the array form; every record read below uses
// this pair.
constexpr json::RecordRules kClosedOrSequence{.closed = true, .sequence = true};

// An absent id becomes an explicit null, so the key stays in the object.
OrderedJson optional_id(const std::optional<std::int64_t>& id) {
  return id ? OrderedJson(*id) : OrderedJson(nullptr);
}

using json::read_list;

std::expected<Conversion, std::string> read_conversion(const Json& v) {
  static const std::array fields = {
      json::field<&Conversion::before_notes>("beforeNotes"),
      json::field<&Conversion::after_notes>("afterNotes"),
      json::field_with<&Conversion::fields>(
          "fields",
          [](const Json& x) { return read_list<CardFieldEntry>(x, read_card_field_entry); }),
  };
  return json::read_record<Conversion>(v, "a conversion", fields, kClosedOrSequence);
}

// Only the shape is tested here. A conversion beside two equal types gets through and is refused
// later by undo_entity_move, which also compares the parents and types with the book.
std::expected<Member, std::string> read_member(const Json& v) {
  static const std::array fields = {
      json::field<&Member::id>("id"),
      json::field<&Member::before_parent>("beforeParent"),
      json::field<&Member::after_parent>("afterParent"),
      json::field<&Member::before_type>("beforeType"),
      json::field<&Member::after_type>("afterType"),
      json::field_with<&Member::conversion>("conversion", read_conversion),
  };
  return json::read_record<Member>(v, "a moved card", fields, kClosedOrSequence);
}

// Gives the list reader the one-argument form a table entry takes; both "members" and
// "modeAlternative" use it.
std::expected<std::vector<Member>, std::string> read_members(const Json& v) {
  return read_list<Member>(v, read_member);
}

std::expected<DetachedChild, std::string> read_detached(const Json& v) {
  static const std::array fields = {
      json::field<&DetachedChild::id>("id"),
      json::field<&DetachedChild::parent_id>("parentId"),
  };
  return json::read_record<DetachedChild>(v, "a detached card", fields, kClosedOrSequence);
}

// The two types are taken as sent; the undo compares them with the types on its own map.
std::expected<RemovedLink, std::string> read_removed_link(const Json& v) {
  static const std::array fields = {
      json::field_with<&RemovedLink::row>("row", read_link_row),
      json::field<&RemovedLink::source_type>("sourceType"),
      json::field<&RemovedLink::target_type>("targetType"),
  };
  return json::read_record<RemovedLink>(v, "a removed link", fields, kClosedOrSequence);
}

OrderedJson member_json(const Member& m) {
  OrderedJson o = OrderedJson::object();
  o["id"] = m.id;
  o["beforeParent"] = optional_id(m.before_parent);
  o["afterParent"] = optional_id(m.after_parent);
  o["beforeType"] = m.before_type;
  o["afterType"] = m.after_type;
  if (m.conversion) {
    OrderedJson c = OrderedJson::object();
    c["beforeNotes"] = m.conversion->before_notes;
    c["afterNotes"] = m.conversion->after_notes;
    // Called after both notes so that "fields" comes last, the place it has in the reader's table.
    serialize_card_fields(c, "fields", m.conversion->fields);
    o["conversion"] = std::move(c);
  } else {
    o["conversion"] = nullptr;
  }
  return o;
}

}  // namespace

OrderedJson write_member_list(const std::vector<Member>& members) {
  OrderedJson list = OrderedJson::array();
  for (const auto& m : members) list.push_back(member_json(m));
  return list;
}

OrderedJson write_move_undo(const EntityMoveUndo& undo) {
  OrderedJson o = OrderedJson::object();
  o["members"] = write_member_list(undo.members);
  OrderedJson detached = OrderedJson::array();
  for (const auto& d : undo.detached) {
    OrderedJson e = OrderedJson::object();
    e["id"] = d.id;
    e["parentId"] = d.parent_id;
    detached.push_back(std::move(e));
  }
  o["detached"] = std::move(detached);
  OrderedJson links = OrderedJson::array();
  for (const auto& l : undo.links) {
    OrderedJson e = OrderedJson::object();
    e["row"] = serialize_link_row(l.row);
    e["sourceType"] = l.source_type;
    e["targetType"] = l.target_type;
    links.push_back(std::move(e));
  }
  o["links"] = std::move(links);
  // Unlike an absent parent or conversion, which is written as null, an absent alternative leaves
  // its key out. One that is present but has no members is still written, as an empty array.
  if (undo.mode_alternative) o["modeAlternative"] = write_member_list(*undo.mode_alternative);
  return o;
}

std::expected<EntityMoveUndo, std::string> read_move_undo(const Json& value) {
  static const std::array fields = {
      json::field_with<&EntityMoveUndo::members>("members", read_members),
      json::field_with<&EntityMoveUndo::detached>(
          "detached", [](const Json& v) { return read_list<DetachedChild>(v, read_detached); }),
      json::field_with<&EntityMoveUndo::links>(
          "links", [](const Json& v) { return read_list<RemovedLink>(v, read_removed_link); }),
      json::field_with<&EntityMoveUndo::mode_alternative>("modeAlternative", read_members),
  };
  // The array form may leave the optional last value out.
  if (value.is_array() && value.size() == 3) {
    // [members, detached, links] becomes [members, detached, links, null], which fills the table's
    // four positions, with null standing for the alternative left out. The input is const, so a
    // copy is padded; arrays of other lengths go to the reader unchanged.
    Json padded = value;
    padded.push_back(nullptr);
    return json::read_record<EntityMoveUndo>(padded, "a move record", fields, kClosedOrSequence);
  }
  return json::read_record<EntityMoveUndo>(value, "a move record", fields, kClosedOrSequence);
}

}  // namespace quillstead::lore
