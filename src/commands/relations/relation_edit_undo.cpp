/*
 * Turns a change to one pair's relation rows into JSON and reads it back through field tables.
 * Reading nests: the top record reads its before and after lists, each list reads scopes, and each
 * scope reads its links and its unresolved rows. Writing follows the same nesting with direct
 * writer calls, so a key renamed in a table must be renamed in the matching writer too, or a
 * record written here no longer reads back.
 */
#include "commands/relations/relation_edit_undo.h"

#include <array>
#include <utility>

#include "commands/relations/relation_records.h"
#include "json/fields.h"
#include "json/lists.h"
#include "relations/state_json.h"
#include "relations/wordings.h"

namespace quillstead::commands::relations_page {

namespace {

using json::Json;
using relations::PairRowsAtChapter;
using relations::UnresolvedEditRow;

// Shared by the edit row, scope and top record readers, so unknown members are skipped at each of
// these levels and not just the outermost.
constexpr json::RecordRules kOpen{.closed = false};

std::expected<std::optional<relations::Affinity>, std::string> read_affinity(const Json& v) {
  return relations::deserialize_optional_affinity(v);
}

// These keys pair with those in write_edit_row. Affinity goes through its own reader because it
// may be absent.
const std::array<json::Field<UnresolvedEditRow>, 6> kEditFields = {
    json::field<&UnresolvedEditRow::id>("id"),
    json::field<&UnresolvedEditRow::actors>("actors"),
    json::field<&UnresolvedEditRow::label>("label"),
    json::field_with<&UnresolvedEditRow::affinity>("affinity", &read_affinity),
    json::field<&UnresolvedEditRow::replaces>("replaces"),
    json::field<&UnresolvedEditRow::wordings>("wordings"),
};

std::expected<UnresolvedEditRow, std::string> read_edit_row(const Json& v) {
  return json::read_record<UnresolvedEditRow>(v, "struct UnresolvedEdit", kEditFields, kOpen);
}

std::expected<std::vector<UnresolvedEditRow>, std::string> read_edit_rows(const Json& v) {
  return json::read_list<UnresolvedEditRow>(v, &read_edit_row);
}

const std::array<json::Field<PairRowsAtChapter>, 3> kScopeFields = {
    json::field<&PairRowsAtChapter::chapter_id>("chapterId"),
    json::field_with<&PairRowsAtChapter::links>("links", &continuity::read_link_rows),
    json::field_with<&PairRowsAtChapter::unresolved>("unresolved", &read_edit_rows),
};

std::expected<PairRowsAtChapter, std::string> read_scope(const Json& v) {
  return json::read_record<PairRowsAtChapter>(v, "struct EditScope", kScopeFields, kOpen);
}

std::expected<std::vector<PairRowsAtChapter>, std::string> read_scopes(const Json& v) {
  return json::read_list<PairRowsAtChapter>(v, &read_scope);
}

const std::array<json::Field<relations::RelationChange>, 3> kUndoFields = {
    json::field_with<&relations::RelationChange::actors>("actors",
                                                         &continuity::read_relation_actors_arg),
    json::field_with<&relations::RelationChange::before>("before", &read_scopes),
    json::field_with<&relations::RelationChange::after>("after", &read_scopes),
};

void write_edit_row(json::TextWriter& w, const UnresolvedEditRow& row) {
  w.begin_object();
  w.key("id");
  w.integer(row.id);
  w.key("actors");
  w.string(row.actors);
  w.key("label");
  w.string(row.label);
  relations::write_affinity(w, "affinity", row.affinity);
  w.key("replaces");
  // The key stays and holds null when the row replaces nothing, whereas wordings below is left out
  // altogether when unset.
  if (row.replaces)
    w.integer(*row.replaces);
  else
    w.null();
  if (row.wordings) {
    w.key("wordings");
    w.string(*row.wordings);
  }
  w.end_object();
}

// Adds one side of the change as a member of the object the caller has open, so it must be called
// between that object's begin and end.
void write_scopes(json::TextWriter& w, std::string_view name,
                  const std::vector<PairRowsAtChapter>& scopes) {
  w.key(name);
  w.begin_array();
  for (const auto& scope : scopes) {
    w.begin_object();
    w.key("chapterId");
    // Rows without a chapter keep a scope of their own, written with a null chapterId.
    if (scope.chapter_id)
      w.integer(*scope.chapter_id);
    else
      w.null();
    relations::write_links_field(w, scope.links);
    w.key("unresolved");
    w.begin_array();
    for (const auto& row : scope.unresolved) write_edit_row(w, row);
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

}  // namespace

void write_relation_edit_undo(json::TextWriter& w, const relations::RelationChange& change) {
  w.begin_object();
  w.key("actors");
  w.begin_array();
  for (const auto& a : change.actors) relations::write_person_ref(w, a);
  w.end_array();
  write_scopes(w, "before", change.before);
  write_scopes(w, "after", change.after);
  w.end_object();
}

// Nothing is looked up in the book here: a record that reads well may still name rows or chapters
// the book no longer has.
std::expected<relations::RelationChange, std::string> read_relation_edit_undo(const Json& v) {
  return json::read_record<relations::RelationChange>(v, "struct RelationEditUndo", kUndoFields,
                                                      kOpen);
}

}  // namespace quillstead::commands::relations_page
