/*
 * Moves a card to another type and takes that change back. change_entity_type first records what
 * it is about to lose in a TypeChangeUndo, folds the fields and the card's own dropped links into
 * the notes, and ends with a snapshot of the card as it left it. undo_entity_type_change has
 * check_undo_fits compare the book with that snapshot and only then writes through put_card_back.
 * Each of the two runs in a transaction of its own. Between them the record travels as JSON, so
 * write_type_change_undo and read_type_change_undo must agree on names, order and optional
 * members.
 */
#include "lore/type_change.h"

#include <algorithm>
#include <array>
#include <span>

#include "json/fields.h"
#include "json/lists.h"
#include "lore/card_links.h"
#include "lore/card_parent.h"
#include "lore/card_types.h"
#include "lore/entity_schema.h"
#include "relations/fold.h"
#include "relations/roster.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

using json::Json;
using json::OrderedJson;
using json::read_list;
using Problem = std::optional<std::string>;

// read_link takes these columns by number, 0 to 14, so a column added or moved here needs the same
// change there, and in reinsert_entity_link_row if it is to survive an undo. The text stops after
// the table name: load_card_link_rows appends the condition and the order.
constexpr std::string_view kLinkColumns =
    "SELECT id, entity_id, field, target_id, label, sort, from_chapter, until_chapter,\n"
    "    timeline_color, timeline_note, moved_unimplemented, affinity, replaces_chapter, "
    "from_dirad, relation_basis FROM entity_links";

std::string trimmed(std::string_view text) { return std::string(text::trim_white(text)); }

OrderedJson optional_json(const std::optional<std::int64_t>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

std::unexpected<AppError> fail(AppError e) { return std::unexpected(std::move(e)); }

// ---- reading the record -------------------------------------------------

// An array of member values in declared order turned into the object form,
// so both forms go through one closed reader.
std::expected<Json, std::string> as_object(const Json& v, std::span<const std::string_view> names,
                                           std::size_t min, std::string_view what) {
  if (!v.is_array()) return v;
  // The upper bound keeps names[i] in range below, and the lower one is the count of members that
  // must be given. For a card field, with 4 names and a minimum of 2, arrays of 2, 3 or 4 values
  // pass and arrays of 1 or 5 are refused.
  if (v.size() < min || v.size() > names.size())
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                           std::string(what));
  Json out = Json::object();
  for (std::size_t i = 0; i < v.size(); ++i) out[std::string(names[i])] = v[i];
  return out;
}

template <class R>
std::expected<R, std::string> read_closed(const Json& v, std::span<const std::string_view> names,
                                          std::size_t min, std::string_view what,
                                          json::Fields<R> fields) {
  auto object = as_object(v, names, min, what);
  if (!object) return std::unexpected(std::move(object.error()));
  return json::read_record<R>(*object, what, fields);
}

std::expected<std::string, std::string> affinity_word(const Json& v) {
  if (v.is_string())
    for (auto word : kAffinityWords)
      if (v.get_ref<const std::string&>() == word) return std::string(word);
  return std::unexpected(json::unexpected_value_text(v, "an affinity word", v.is_string()));
}

// What the `timeline_color` column accepts: "#" and six lower-case hex digits.
std::expected<std::string, std::string> timeline_color(const Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // The length is tested first, which keeps begin() + 1 within the string when it is empty.
    // "#1a2b3c" passes; "#1A2B3C", "#abc" and "1a2b3c" do not.
    bool ok = s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
              });
    if (ok) return s;
  }
  return std::unexpected(json::unexpected_value_text(v, "a timeline colour", v.is_string()));
}

std::expected<RelationBasis, std::string> relation_basis(const Json& v) {
  if (v == "stated") return RelationBasis::Stated;
  if (v == "inferred") return RelationBasis::Inferred;
  return std::unexpected(json::unexpected_value_text(v, "`stated` or `inferred`", v.is_string()));
}

}  // namespace

// Reads the object form only; a link has no array form like the records that go through
// read_closed. The names must match those serialize_link_row writes, and some differ from the
// members: timeline_note travels as note and timeline_color as color.
std::expected<LinkRow, std::string> read_link_row(const Json& v) {
  static const std::array fields = {
      json::field_with<&LinkRow::timeline_note>(
          "note",
          [](const Json& x) -> std::expected<std::string, std::string> {
            if (!x.is_string())
              return std::unexpected(json::unexpected_value_text(x, "a string", false));
            return x.get<std::string>();
          }),
      json::field_with<&LinkRow::timeline_color>("color", timeline_color),
      json::field<&LinkRow::id>("id"),
      json::field<&LinkRow::entity_id>("entityId"),
      json::field<&LinkRow::field>("field"),
      json::field<&LinkRow::target_id>("targetId"),
      json::field<&LinkRow::label>("label"),
      json::field_with<&LinkRow::relation_basis>("relationBasis", relation_basis),
      json::field<&LinkRow::sort>("sort"),
      json::field<&LinkRow::from_chapter>("fromChapter"),
      json::field<&LinkRow::until_chapter>("untilChapter"),
      json::field<&LinkRow::moved>("moved"),
      json::field_with<&LinkRow::affinity>("affinity", affinity_word),
      json::field<&LinkRow::replaces_chapter>("replacesChapter"),
      json::field<&LinkRow::from_dirad>("fromDirad"),
  };
  if (!v.is_object()) return std::unexpected(json::unexpected_value_text(v, "a link row", false));
  return json::read_record<LinkRow>(v, "a link row", fields);
}

std::expected<CardFieldEntry, std::string> read_card_field_entry(const Json& v) {
  static constexpr std::array<std::string_view, 4> names = {"key", "value", "fromChapter",
                                                            "untilChapter"};
  // "fromTitle" is written for the page and carries nothing back.
  static const std::array fields = {
      json::field<&CardFieldEntry::key>("key"),
      json::field<&CardFieldEntry::value>("value"),
      json::field<&CardFieldEntry::from_chapter>("fromChapter"),
      json::field<&CardFieldEntry::until_chapter>("untilChapter"),
      json::Field<CardFieldEntry>{"fromTitle", false, true,
                                  [](const Json& x, CardFieldEntry&) -> Problem {
                                    if (x.is_string()) return std::nullopt;
                                    return json::unexpected_value_text(x, "a string", false);
                                  }},
  };
  return read_closed<CardFieldEntry>(v, names, 2, "a card field", fields);
}

namespace {

std::expected<TypeChangeSnapshot, std::string> read_snapshot(const Json& v, bool moved) {
  static constexpr std::array<std::string_view, 3> names = {"type", "parentId", "notes"};
  static const std::array moved_fields = {
      json::field<&TypeChangeSnapshot::type>("type"),
      json::field_with<&TypeChangeSnapshot::parent_id>(
          "parentId",
          [](const Json& x) -> std::expected<std::int64_t, std::string> {
            std::int64_t id = 0;
            if (auto p = json::Kind<std::int64_t>::read(x, id)) return std::unexpected(*p);
            return id;
          }),
      json::field<&TypeChangeSnapshot::notes>("notes"),
  };
  auto snapshot = read_closed<TypeChangeSnapshot>(v, names, 3, "a card snapshot", moved_fields);
  // Only afterMove has to name a parent. A plain after may lack one, since a type change without a
  // move clears it.
  if (snapshot && moved && !snapshot->parent_id)
    return std::unexpected(std::string("invalid type: null, expected i64"));
  return snapshot;
}

// Reads an array of a position and two more values. The position is common to both lists that use
// this, and `fill` reads the other two into the entry. The size check comes first because `fill`
// uses indexes 1 and 2 without looking. `fill` returns a problem text, or none when the entry is
// complete.
template <class Entry, class Fill>
std::expected<Entry, std::string> read_triple(const Json& v, Fill&& fill) {
  if (!v.is_array() || v.size() != 3)
    return std::unexpected(
        json::unexpected_value_text(v, "an array of three values", v.is_array()));
  Entry e;
  if (auto p = json::Kind<std::int64_t>::read(v[0], e.position)) return std::unexpected(*p);
  if (auto p = fill(v, e)) return std::unexpected(*p);
  return e;
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return std::unexpected(json::unexpected_value_text(v, "a string", false));
  return std::optional<std::string>(v.get<std::string>());
}

// ---- the book -----------------------------------------------------------

LinkRow read_link(const db::Statement& r) {
  LinkRow row;
  row.id = r.int64(0);
  row.entity_id = r.int64(1);
  row.field = r.text(2);
  row.target_id = r.int64(3);
  row.label = r.text(4);
  row.sort = r.int64(5);
  row.from_chapter = r.optional_int64(6);
  row.until_chapter = r.optional_int64(7);
  row.timeline_color = r.optional_text(8);
  row.timeline_note = r.optional_text(9);
  row.moved = r.int64(10) != 0;
  row.affinity = r.optional_text(11);
  row.replaces_chapter = r.optional_int64(12);
  row.from_dirad = r.optional_int64(13);
  row.relation_basis = relation_basis_from_sql(r.optional_text(14));
  return row;
}

// The type of any card row, soft-deleted ones included.
db::Result<std::optional<std::string>> stored_type(db::Connection& conn, std::int64_t id) {
  return db::query_text(conn, "SELECT type FROM entities WHERE id = ?1", id);
}

db::Result<bool> chapter_exists(db::Connection& conn, std::optional<std::int64_t> id) {
  if (!id) return true;
  return db::exists(conn, "SELECT 1 FROM chapters WHERE id = ?1", *id);
}

}  // namespace

// Stops at the first id that has no chapter and answers with the error `conflict` builds, so each
// caller names its own refusal. A failed query is passed on as it is and not turned into that
// conflict. An absent id counts as existing, and no query runs for it.
std::expected<void, AppError> chapters_exist(db::Connection& conn,
                                             std::initializer_list<std::optional<std::int64_t>> ids,
                                             AppError (*conflict)()) {
  for (auto id : ids) {
    auto there = chapter_exists(conn, id);
    if (!there) return fail(std::move(there.error()));
    if (!*there) return fail(conflict());
  }
  return {};
}

// Writes `id`, not l.id, as the id of the row, so the caller decides under which id the link
// returns; put_card_back passes the old one after checking that it is free.
std::expected<void, AppError> reinsert_entity_link_row(db::Connection& conn, const LinkRow& l,
                                                       std::optional<std::int64_t> id) {
  std::optional<std::string> basis;
  if (l.relation_basis) basis = std::string(relation_basis_text(*l.relation_basis));
  return db::execute(conn,
                     "INSERT INTO entity_links (id, entity_id, field, target_id, label, sort, "
                     "from_chapter, until_chapter, timeline_color, timeline_note, "
                     "moved_unimplemented, affinity, replaces_chapter, from_dirad, relation_basis) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                     id, l.entity_id, l.field, l.target_id, l.label, l.sort, l.from_chapter,
                     l.until_chapter, l.timeline_color, l.timeline_note,
                     static_cast<std::int64_t>(l.moved), l.affinity, l.replaces_chapter,
                     l.from_dirad, basis);
}

// Replaces all field rows of the card: what is not in `fields` is gone. Run it inside a
// transaction, since an insert that fails half way leaves the old rows deleted and only some of
// the new ones written.
std::expected<void, AppError> restore_entity_fields(db::Connection& conn, std::int64_t card_id,
                                                    const std::vector<CardFieldEntry>& fields) {
  if (auto r = db::execute(conn, "DELETE FROM entity_fields WHERE entity_id = ?1", card_id); !r)
    return r;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    // The list index becomes the sort, so the rows are numbered 0, 1, 2 without gaps whatever they
    // had before. put_card_back relies on this when it looks up styles and affinities by position;
    // colour and note are not written here.
    if (auto r = db::execute(
            conn,
            "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter, "
            "until_chapter) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            card_id, f.key, f.value, static_cast<std::int64_t>(i), f.from_chapter, f.until_chapter);
        !r)
      return r;
  }
  return {};
}

AppError move_undo_conflict() { return AppError::lore("相关设定已有新改动，无法撤销这次拖放"); }

// `tail` is pasted into the statement as SQL, so it must be fixed text and not user input. It has
// to begin with a space, because kLinkColumns ends in the table name, and it has to use ?1 for
// `id`, the one value bound here.
db::Result<std::vector<LinkRow>> load_card_link_rows(db::Connection& conn, std::string_view tail,
                                                     std::int64_t id) {
  auto st = conn.prepare(std::string(kLinkColumns) + std::string(tail));
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, id);
  std::vector<LinkRow> rows;
  auto walked =
      db::for_each_row(*st, [&](const db::Statement& r) { rows.push_back(read_link(r)); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return rows;
}

std::vector<LinkRow> non_relation_links(const std::vector<LinkRow>& rows) {
  std::vector<LinkRow> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [](const LinkRow& l) { return !is_relation_field(l.field); });
  return out;
}

bool link_type_allowed(std::string_view owner_type, std::string_view field,
                       std::string_view target_type) {
  // For a person 角色关系 is looked up as 关系. The parameter is a view passed by value, so the caller's
  // field name is untouched.
  if (owner_type == "person" && field == "角色关系") field = "关系";
  // The first field with that key decides. An unknown key, or a type with no fields in its schema,
  // is refused here, which is why check_undo_fits tests for an empty schema itself.
  for (const auto& def : schema_fields(owner_type))
    if (def.key == field)
      return std::find(def.link.begin(), def.link.end(), target_type) != def.link.end();
  return false;
}

// Lists the links pointing at `card_id`, relations aside, that could not stay if it had `type`.
// The change asks with the new type to find what to delete; check_undo_fits asks with the old type
// to find links that would block the way back.
db::Result<std::vector<LinkRow>> backlinks_rejected_by_type(db::Connection& conn,
                                                            std::int64_t card_id,
                                                            std::string_view type) {
  auto rows = load_card_link_rows(conn, " WHERE target_id = ?1 ORDER BY id", card_id);
  if (!rows) return rows;
  std::vector<LinkRow> out;
  for (auto& l : *rows) {
    if (is_relation_field(l.field)) continue;
    auto source = stored_type(conn, l.entity_id);
    if (!source) return std::unexpected(std::move(source.error()));
    // A row left behind by a card whose row is gone is no card's link: it
    // stands in the way of no type, and no change could ever delete it.
    if (!*source) continue;
    // Only the exact field name counts here: "角色关系" is a relation link.
    bool kept = false;
    // A link is kept when its source type has a field of the same name that accepts `type`. A
    // source type with an empty schema has no such field, so its links are all listed.
    for (const auto& def : schema_fields(**source))
      kept = kept || (def.key == l.field &&
                      std::find(def.link.begin(), def.link.end(), type) != def.link.end());
    if (!kept) out.push_back(std::move(l));
  }
  return out;
}

// Builds the new notes: the old notes, then on a new line the fields and own links that the change
// deletes, so their content stays readable on the card. Blank values are left out, and if nothing
// remains the notes come back unchanged. It only reads, and has to run before the rows are
// deleted. `dropped` holds the card's own links, not the backlinks.
db::Result<std::string> describe_type_change_effects(db::Connection& conn, const EntityCard& card,
                                                     const std::vector<LinkRow>& dropped) {
  std::vector<CardFieldEntry> listed = card.fields;
  std::vector<std::pair<std::string, std::string>> groups;  // field, joined targets
  for (const auto& l : dropped) {
    auto name = db::query_text(conn, "SELECT name FROM entities WHERE id = ?1", l.target_id);
    if (!name) return std::unexpected(std::move(name.error()));
    std::optional<std::string> title;
    if (l.from_chapter) {
      auto t = db::query_text(conn, "SELECT title FROM chapters WHERE id = ?1", *l.from_chapter);
      if (!t) return std::unexpected(std::move(t.error()));
      title = *t;
    }
    std::string value = l.label;
    // With label 师父 and a chapter titled 第三章 the value is 师父，第三章起; with a blank label it is 第三章起.
    // If the chapter row is gone there is no title and the label stands alone.
    if (title) {
      std::string label = trimmed(l.label);
      value = label.empty() ? *title + "起" : label + "，" + *title + "起";
    }
    std::string piece = name->value_or("");
    if (std::string v = trimmed(value); !v.empty()) piece += "（" + v + "）";
    // Links of one field share a group, in the order in which the fields first turn up: two links
    // under 师承 to 甲 and 乙 give one entry, 师承：甲、乙.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == l.field; });
    if (group == groups.end()) {
      groups.emplace_back(l.field, piece);
    } else {
      group->second += "、" + piece;
    }
  }
  for (auto& [field, joined] : groups) listed.push_back({field, joined, {}, {}, ""});

  std::string entries;
  for (const auto& f : listed) {
    std::string value = trimmed(f.value);
    if (value.empty()) continue;
    std::string chapter = f.from_title.empty() ? "" : "（" + f.from_title + "起）";
    std::string key = trimmed(f.key);
    if (!entries.empty()) entries += "；";
    // A field 年龄 with value 20 and from_title 第一章 becomes 年龄（第一章起）：20; with a blank key it is
    // 20（第一章起）.
    entries += key.empty() ? value + chapter : key + chapter + "：" + value;
  }
  if (entries.empty()) return card.notes;
  if (text::trim_white(card.notes).empty()) return entries;
  return std::string(text::trim_white_end(card.notes)) + "\n" + entries;
}

// ---- the record as JSON ----------------------------------------------------

OrderedJson serialize_link_row(const LinkRow& l) {
  OrderedJson o = OrderedJson::object();
  if (l.timeline_note) o["note"] = *l.timeline_note;
  if (l.timeline_color) o["color"] = *l.timeline_color;
  o["id"] = l.id;
  o["entityId"] = l.entity_id;
  o["field"] = l.field;
  o["targetId"] = l.target_id;
  o["label"] = l.label;
  if (l.relation_basis) o["relationBasis"] = relation_basis_text(*l.relation_basis);
  o["sort"] = l.sort;
  o["fromChapter"] = optional_json(l.from_chapter);
  o["untilChapter"] = optional_json(l.until_chapter);
  o["moved"] = l.moved;
  o["affinity"] = l.affinity ? OrderedJson(*l.affinity) : OrderedJson(nullptr);
  o["replacesChapter"] = optional_json(l.replaces_chapter);
  o["fromDirad"] = optional_json(l.from_dirad);
  return o;
}

namespace {

OrderedJson snapshot_json(const TypeChangeSnapshot& s) {
  OrderedJson o = OrderedJson::object();
  o["type"] = s.type;
  o["parentId"] = optional_json(s.parent_id);
  o["notes"] = s.notes;
  return o;
}

}  // namespace

// afterMove, noteAffinities, timelineStyles and after appear only when there is something to
// write, so the seven other members are the ones each record has; read_type_change_undo uses the
// same seven as its minimum.
OrderedJson write_type_change_undo(const TypeChangeUndo& undo) {
  OrderedJson o = OrderedJson::object();
  o["entityId"] = undo.entity_id;
  o["type"] = undo.type;
  o["notes"] = undo.notes;
  serialize_card_fields(o, "fields", undo.fields);
  o["parentId"] = optional_json(undo.parent_id);
  o["children"] = undo.children;
  OrderedJson links = OrderedJson::array();
  for (const auto& l : undo.links) links.push_back(serialize_link_row(l));
  o["links"] = std::move(links);
  if (undo.after_move) o["afterMove"] = snapshot_json(*undo.after_move);
  if (!undo.note_affinities.empty()) {
    OrderedJson list = OrderedJson::array();
    for (const auto& a : undo.note_affinities)
      list.push_back(OrderedJson::array({a.position, a.draft_id, a.affinity}));
    o["noteAffinities"] = std::move(list);
  }
  if (!undo.timeline_styles.empty()) {
    // A style keeps its three places even if colour or note is absent: [2, null, "x"] says that
    // the field at position 2 had a note and no colour. read_triple refuses any other length.
    OrderedJson list = OrderedJson::array();
    for (const auto& s : undo.timeline_styles)
      list.push_back(
          OrderedJson::array({s.position, s.color ? OrderedJson(*s.color) : OrderedJson(nullptr),
                              s.note ? OrderedJson(*s.note) : OrderedJson(nullptr)}));
    o["timelineStyles"] = std::move(list);
  }
  if (undo.after) o["after"] = snapshot_json(*undo.after);
  return o;
}

std::expected<TypeChangeUndo, std::string> read_type_change_undo(const Json& value) {
  // For the array form this order is fixed: value 0 is entityId and value 7 is afterMove. The
  // first seven have to be given, and the last four may be left off the end.
  static constexpr std::array<std::string_view, 11> names = {
      "entityId", "type",      "notes",          "fields",         "parentId", "children",
      "links",    "afterMove", "noteAffinities", "timelineStyles", "after"};
  static const std::array fields = {
      json::field<&TypeChangeUndo::entity_id>("entityId"),
      json::field<&TypeChangeUndo::type>("type"),
      json::field<&TypeChangeUndo::notes>("notes"),
      json::field_with<&TypeChangeUndo::fields>(
          "fields",
          [](const Json& v) { return read_list<CardFieldEntry>(v, read_card_field_entry); }),
      json::field<&TypeChangeUndo::parent_id>("parentId"),
      json::field<&TypeChangeUndo::children>("children"),
      json::field_with<&TypeChangeUndo::links>(
          "links", [](const Json& v) { return read_list<LinkRow>(v, read_link_row); }),
      json::field_with<&TypeChangeUndo::after_move>(
          "afterMove", [](const Json& v) { return read_snapshot(v, true); }),
      json::Field<TypeChangeUndo>{
          "noteAffinities", false, true,
          [](const Json& v, TypeChangeUndo& r) -> Problem {
            auto list = read_list<NoteAffinity>(v, [](const Json& e) {
              return read_triple<NoteAffinity>(e, [](const Json& t, NoteAffinity& a) -> Problem {
                if (auto p = json::Kind<std::int64_t>::read(t[1], a.draft_id)) return p;
                auto word = affinity_word(t[2]);
                if (!word) return word.error();
                a.affinity = std::move(*word);
                return std::nullopt;
              });
            });
            if (!list) return list.error();
            r.note_affinities = std::move(*list);
            return std::nullopt;
          }},
      json::Field<TypeChangeUndo>{"timelineStyles", false, true,
                                  [](const Json& v, TypeChangeUndo& r) -> Problem {
                                    auto list = read_list<TimelineStyle>(v, [](const Json& e) {
                                      return read_triple<TimelineStyle>(
                                          e, [](const Json& t, TimelineStyle& s) -> Problem {
                                            if (!t[1].is_null()) {
                                              auto color = timeline_color(t[1]);
                                              if (!color) return color.error();
                                              s.color = std::move(*color);
                                            }
                                            auto note = optional_text(t[2]);
                                            if (!note) return note.error();
                                            s.note = std::move(*note);
                                            return std::nullopt;
                                          });
                                    });
                                    if (!list) return list.error();
                                    r.timeline_styles = std::move(*list);
                                    return std::nullopt;
                                  }},
      json::field_with<&TypeChangeUndo::after>(
          "after", [](const Json& v) { return read_snapshot(v, false); }),
  };
  auto undo = read_closed<TypeChangeUndo>(value, names, 7, "a type change undo record", fields);
  // One of the two snapshots is required: undo_entity_type_change takes after_move if present and
  // otherwise dereferences `after` without a test.
  if (undo && !undo->after_move && !undo->after)
    return std::unexpected(std::string("missing field `after`"));
  return undo;
}

std::expected<TypeChangeMove, std::string> read_type_change_move(const Json& value) {
  static constexpr std::array<std::string_view, 2> names = {"parentId", "fromType"};
  static const std::array fields = {
      json::field<&TypeChangeMove::parent_id>("parentId"),
      json::field<&TypeChangeMove::from_type>("fromType"),
  };
  return read_closed<TypeChangeMove>(value, names, 2, "a type change move", fields);
}

// ---- the change -------------------------------------------------------------

std::expected<TypeChange, AppError> change_entity_type(db::Connection& conn, std::int64_t entity_id,
                                                       std::string_view kind,
                                                       const std::optional<TypeChangeMove>& move) {
  // The order below matters: checks, then the record of what will be lost, then the writes, a
  // reload and the commit. The record has to be read before the deletions, because the field rows
  // and their numbers are gone afterwards. Without a move, a change to the type the card already
  // has is allowed and writes nothing; with a move it is refused.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  if (auto ok = check_entity_type(conn, kind); !ok) return fail(std::move(ok.error()));
  auto old = load_entity_card(conn, entity_id, true);
  if (!old) return fail(std::move(old.error()));
  if (move) {
    // The move names the type it started from. If the card has another type by now, the drop was
    // aimed at a state that no longer exists.
    if (old->type != move->from_type)
      return fail(AppError::lore(std::string(kDraggedTypeChangedText)));
    if (old->type == kind) return fail(AppError::lore("拖动的设定已是目标类型，请重新拖放"));
    if (auto ok = check_parent_choice(conn, entity_id, kind, move->parent_id); !ok)
      return fail(std::move(ok.error()));
  }

  TypeChange out;
  TypeChangeUndo& undo = out.undo;
  undo.entity_id = entity_id;
  undo.type = old->type;
  undo.notes = old->notes;
  undo.fields = old->fields;
  auto parent = db::query_int64(conn, "SELECT parent_id FROM entities WHERE id = ?1", entity_id);
  if (!parent) return fail(std::move(parent.error()));
  undo.parent_id = *parent;
  auto children = db::query_all(
      conn, "SELECT id FROM entities WHERE parent_id = ?1 ORDER BY id",
      [](const db::Statement& r) { return r.int64(0); }, entity_id);
  if (!children) return fail(std::move(children.error()));
  undo.children = std::move(*children);
  auto own = load_card_link_rows(conn, " WHERE entity_id = ?1 ORDER BY sort, id", entity_id);
  if (!own) return fail(std::move(own.error()));
  auto own_dropped = non_relation_links(*own);
  auto back_dropped = backlinks_rejected_by_type(conn, entity_id, kind);
  if (!back_dropped) return fail(std::move(back_dropped.error()));
  // The position counts the rows from 0 in the order of sort and id, whatever the sort numbers
  // are: sorts 3, 7, 7 give positions 0, 1, 2. restore_entity_fields writes the list index as the
  // new sort, so a style finds its field again as long as old->fields is in this order too. Rows
  // with neither colour nor note are left out.
  auto styles = db::query_all(
      conn,
      "SELECT position,timeline_color,timeline_note FROM (SELECT row_number() OVER (ORDER BY "
      "sort,id)-1 AS position,timeline_color,timeline_note FROM entity_fields WHERE "
      "entity_id=?1) WHERE timeline_color IS NOT NULL OR timeline_note IS NOT NULL",
      [](const db::Statement& r) {
        return TimelineStyle{r.int64(0), r.optional_text(1), r.optional_text(2)};
      },
      entity_id);
  if (!styles) return fail(std::move(styles.error()));
  undo.timeline_styles = std::move(*styles);
  // Affinities hang on field_id, and that id is lost with the field row, so the position is
  // recorded in its place. The join gives one entry for each affinity row, so a field may appear
  // once for each of several drafts.
  auto affinities = db::query_all(
      conn,
      "SELECT f.position,a.draft_id,a.affinity FROM\n"
      "            (SELECT id,row_number() OVER (ORDER BY sort,id)-1 AS position FROM "
      "entity_fields WHERE entity_id=?1) f\n"
      "            JOIN relation_note_affinities a ON a.field_id=f.id",
      [](const db::Statement& r) {
        return NoteAffinity{r.int64(0), r.int64(1), r.text(2)};
      },
      entity_id);
  if (!affinities) return fail(std::move(affinities.error()));
  undo.note_affinities = std::move(*affinities);

  std::optional<std::int64_t> new_parent = undo.parent_id;
  if (kind != old->type) {
    auto notes = describe_type_change_effects(conn, *old, own_dropped);
    if (!notes) return fail(std::move(notes.error()));
    new_parent = move ? std::optional(move->parent_id) : std::nullopt;
    auto written =
        db::execute(conn, "UPDATE entities SET type = ?2, notes = ?3, parent_id = ?4 WHERE id = ?1",
                    entity_id, kind, *notes, new_parent);
    // Each statement runs only while `written` holds success, so the first failure skips the rest
    // and its error is still there for the test after the loop.
    if (written)
      written = db::execute(conn, "DELETE FROM entity_fields WHERE entity_id = ?1", entity_id);
    if (written)
      written =
          db::execute(conn, "UPDATE entities SET parent_id = NULL WHERE parent_id = ?1", entity_id);
    for (const auto* list : {&own_dropped, &*back_dropped})
      for (const auto& l : *list)
        if (written) written = db::execute(conn, "DELETE FROM entity_links WHERE id = ?1", l.id);
    if (!written) return fail(std::move(written.error()));
    // Filled only in this branch: undo_entity_type_change refuses a record whose type did not
    // change but which lists links.
    undo.links = own_dropped;
    undo.links.insert(undo.links.end(), back_dropped->begin(), back_dropped->end());
    out.backlinks_removed = static_cast<std::int64_t>(back_dropped->size());
    // Runs only after the type has been written, so the roster is loaded from a book in which the
    // card already is a person. A failure here ends the whole change before the commit.
    if (kind == "person") {
      auto roster = relations::load_person_roster(conn, false);
      if (!roster) return fail(std::move(roster.error()));
      if (auto aligned = relations::align_relation_links(conn, **roster); !aligned)
        return fail(std::move(aligned.error()));
    }
  }

  auto card = load_entity_card(conn, entity_id, true);
  if (!card) return fail(std::move(card.error()));
  // Type and notes come from the reloaded card, so check_undo_fits later compares with what was
  // stored and not with what was passed in.
  TypeChangeSnapshot after{card->type, new_parent, card->notes};
  if (move) {
    undo.after_move = std::move(after);
  } else {
    undo.after = std::move(after);
  }
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
  out.card = std::move(*card);
  return out;
}

OrderedJson type_change_json(const TypeChange& change) {
  OrderedJson o = OrderedJson::object();
  o["entity"] = serialize_entity_card(change.card);
  o["undo"] = write_type_change_undo(change.undo);
  o["backlinksRemoved"] = change.backlinks_removed;
  return o;
}

// ---- the undo ------------------------------------------------------------------

namespace {

AppError type_change_undo_conflict() {
  return AppError::lore(std::string(kTypeChangeUndoConflictText));
}

// Whether the book still holds the card exactly as the change left it and the
// record fits the book; every refusal is the conflict text, and nothing has
// been written yet.
std::expected<void, AppError> check_undo_fits(db::Connection& conn, const TypeChangeUndo& undo,
                                              const TypeChangeSnapshot& after,
                                              const ChapterSpanCheck& check_span) {
  const std::int64_t card = undo.entity_id;
  // One row answers all the tests at once. No row means that the card is gone or soft-deleted, and
  // false means that it no longer matches. `IS` compares the parent so that two NULLs count as
  // equal, where `=` would give NULL. Relation links may be present, since the change does not
  // delete them, and a child is allowed only if it has the old type.
  auto same = db::query_value<bool>(
      conn,
      "SELECT e.type = ?2 AND e.parent_id IS ?3 AND e.notes = ?4\n"
      "                  AND NOT EXISTS (SELECT 1 FROM entity_fields WHERE entity_id = e.id)\n"
      "                  AND NOT EXISTS (SELECT 1 FROM entity_links WHERE entity_id = e.id AND "
      "field NOT IN ('关系','角色关系'))\n"
      "                  AND NOT EXISTS (SELECT 1 FROM entities c WHERE c.parent_id = e.id AND "
      "c.type <> ?5)\n"
      "             FROM entities e WHERE e.id = ?1 AND e.deleted_at IS NULL",
      card, after.type, after.parent_id, after.notes, undo.type);
  if (!same) return fail(std::move(same.error()));
  if (!*same) return fail(AppError::entity_not_found());
  if (!**same) return fail(type_change_undo_conflict());

  // Links drawn to the card since the change may suit its new type only. Going back would leave
  // them pointing at a type their field refuses, so one is enough to refuse.
  auto rejected = backlinks_rejected_by_type(conn, card, undo.type);
  if (!rejected) return fail(std::move(rejected.error()));
  if (!rejected->empty()) return fail(type_change_undo_conflict());

  if (undo.parent_id) {
    auto type = stored_type(conn, *undo.parent_id);
    if (!type) return fail(std::move(type.error()));
    // An empty optional differs from any string, so a parent whose row is gone is refused by the
    // same test.
    if (*type != undo.type) return fail(type_change_undo_conflict());
    auto cycle = load_card_ancestors(conn, *undo.parent_id, card);
    if (!cycle) return fail(std::move(cycle.error()));
    if (*cycle) return fail(type_change_undo_conflict());
  }
  for (auto child : undo.children) {
    if (child == card) return fail(type_change_undo_conflict());
    auto type = db::query_text(
        conn, "SELECT type FROM entities WHERE id = ?1 AND parent_id IS NULL", child);
    if (!type) return fail(std::move(type.error()));
    // A child that is gone or has found another parent is passed over, not refused; the update in
    // put_card_back skips it through the same parent_id IS NULL test.
    if (!*type) continue;
    if (**type != undo.type) return fail(type_change_undo_conflict());
    // The card goes back between its parent and this child, so the parent must not stand under the
    // child. With child 7, card 5 and parent 3, a 3 that stands under 7 would close the ring 7, 5,
    // 3, 7.
    if (undo.parent_id) {
      auto cycle = load_card_ancestors(conn, *undo.parent_id, child);
      if (!cycle) return fail(std::move(cycle.error()));
      if (*cycle) return fail(type_change_undo_conflict());
    }
  }

  for (const auto& f : undo.fields) {
    if (auto ok =
            chapters_exist(conn, {f.from_chapter, f.until_chapter}, &type_change_undo_conflict);
        !ok)
      return ok;
    if (auto ok = check_span(conn, f.from_chapter, f.until_chapter); !ok) return ok;
  }
  // Each link must be one the change can have dropped: a non-relation link of
  // the card that its old type accepts, or one of another card pointing at it
  // that the new type refused and the old type takes.
  for (const auto& l : undo.links) {
    if (is_relation_field(l.field) || l.entity_id == l.target_id)
      return fail(type_change_undo_conflict());
    if (l.entity_id != card && l.target_id != card) return fail(type_change_undo_conflict());
    auto source = stored_type(conn, l.entity_id);
    if (!source) return fail(std::move(source.error()));
    auto target = stored_type(conn, l.target_id);
    if (!target) return fail(std::move(target.error()));
    if (!*source || !*target) continue;  // skipped when replayed
    // A type without a catalogue (an author category, "other") names no link
    // fields, so there is nothing to check its links against.
    auto allowed = [](const std::string& owner, const std::string& field, const std::string& to) {
      return schema_fields(owner).empty() || link_type_allowed(owner, field, to);
    };
    // For an own link only the old type's schema matters. For a backlink both types do: if the new
    // type accepts it, the change would not have deleted it, so a record that lists it does not
    // match that change.
    bool fits = l.entity_id == card ? allowed(undo.type, l.field, **target)
                                    : !link_type_allowed(**source, l.field, after.type) &&
                                          allowed(**source, l.field, undo.type);
    if (!fits) return fail(type_change_undo_conflict());
    if (auto ok = chapters_exist(conn, {l.from_chapter, l.until_chapter, l.replaces_chapter},
                                 &type_change_undo_conflict);
        !ok)
      return ok;
  }
  return {};
}

// Expects check_undo_fits to have passed in the same transaction. The fields come back before the
// styles and affinities, because those are attached to rows that restore_entity_fields has just
// created. A draft, child or linked card that has disappeared is skipped without an error.
std::expected<void, AppError> put_card_back(db::Connection& conn, const TypeChangeUndo& undo) {
  const std::int64_t card = undo.entity_id;
  if (auto r = db::execute(conn,
                           "UPDATE entities SET type = ?2, notes = ?3, parent_id = ?4 "
                           "WHERE id = ?1 AND deleted_at IS NULL",
                           card, undo.type, undo.notes, undo.parent_id);
      !r)
    return r;
  // changes() reports on the latest write, so this test has to stay directly behind the update.
  // Zero rows means that no live card has this id.
  if (conn.changes() == 0) return fail(AppError::entity_not_found());
  // The fit check made sure the card has no field left to lose here.
  if (auto r = restore_entity_fields(conn, card, undo.fields); !r) return r;
  // A position finds its row because the sort was just set to the list index. The parameters are
  // numbered, so ?4 is the note although it comes second in the text.
  for (const auto& s : undo.timeline_styles)
    if (auto r = db::execute(conn,
                             "UPDATE entity_fields SET timeline_color=?1,timeline_note=?4 WHERE "
                             "entity_id=?2 AND sort=?3",
                             s.color, card, s.position, s.note);
        !r)
      return r;
  // The select supplies the new field id. It yields no row, and so inserts nothing, if the draft
  // is gone or the field at that position has neither of the two relation keys.
  for (const auto& a : undo.note_affinities)
    if (auto r = db::execute(conn,
                             "INSERT INTO relation_note_affinities(field_id,draft_id,affinity)\n"
                             "            SELECT f.id,d.id,?3 FROM entity_fields f JOIN drafts d "
                             "ON d.id=?2 WHERE f.entity_id=?1 AND f.sort=?4 AND f.key IN "
                             "('关系','角色关系')",
                             card, a.draft_id, a.affinity, a.position);
        !r)
      return r;
  for (auto child : undo.children)
    if (auto r = db::execute(
            conn, "UPDATE entities SET parent_id = ?2 WHERE id = ?1 AND parent_id IS NULL", child,
            card);
        !r)
      return r;
  for (const auto& l : undo.links) {
    auto source = stored_type(conn, l.entity_id);
    if (!source) return fail(std::move(source.error()));
    auto target = stored_type(conn, l.target_id);
    if (!target) return fail(std::move(target.error()));
    auto taken = db::exists(conn, "SELECT 1 FROM entity_links WHERE id=?1", l.id);
    if (!taken) return fail(std::move(taken.error()));
    // A link is left out when its source or target row is gone or its id is in use again.
    // Soft-deleted cards still count as present, because stored_type looks at the row alone.
    if (!*source || !*target || *taken) continue;
    if (auto r = reinsert_entity_link_row(conn, l, l.id); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<EntityCard, AppError> undo_entity_type_change(db::Connection& conn,
                                                            const TypeChangeUndo& undo,
                                                            const ChapterSpanCheck& check_span) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  if (auto ok = check_entity_type(conn, undo.type); !ok) return fail(std::move(ok.error()));
  // The snapshot of a move wins if both are present. A record built without read_type_change_undo
  // must hold at least one as well, or the dereference is undefined.
  const TypeChangeSnapshot& after = undo.after_move ? *undo.after_move : *undo.after;
  if (after.type == undo.type) {
    // A change into the card's own type wrote nothing, so its undo has
    // nothing to put back; it still answers only a card that is as it was.
    auto same =
        db::query_value<bool>(conn,
                              "SELECT type = ?2 AND parent_id IS ?3 AND notes = ?4 FROM entities "
                              "WHERE id = ?1 AND deleted_at IS NULL",
                              undo.entity_id, after.type, after.parent_id, after.notes);
    if (!same) return fail(std::move(same.error()));
    if (!*same) return fail(AppError::entity_not_found());
    // A change into the same type drops no links, so a record that lists some cannot belong to
    // one.
    if (!**same || !undo.links.empty()) return fail(type_change_undo_conflict());
  } else {
    if (auto ok = check_undo_fits(conn, undo, after, check_span); !ok)
      return fail(std::move(ok.error()));
    if (auto ok = put_card_back(conn, undo); !ok) return fail(std::move(ok.error()));
  }
  // Loaded before the commit, so a card that cannot be read back leaves the undo uncommitted as
  // well.
  auto card = load_entity_card(conn, undo.entity_id, true);
  if (!card) return fail(std::move(card.error()));
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
  return card;
}

// Chooses an error and writes nothing: first a type that is not accepted, then a card that is gone
// or soft-deleted, and the conflict for all else. undo_entity_type_change tests in the same order,
// so both give the same answer to the same problem. A failed query returns its own error.
AppError unissued_type_change_undo_error(db::Connection& conn, const TypeChangeUndo& undo) {
  if (auto ok = check_entity_type(conn, undo.type); !ok) return std::move(ok.error());
  auto live = db::exists(conn, "SELECT 1 FROM entities WHERE id = ?1 AND deleted_at IS NULL",
                         undo.entity_id);
  if (!live) return std::move(live.error());
  if (!*live) return AppError::entity_not_found();
  return type_change_undo_conflict();
}

}  // namespace quillstead::lore
