/*
 * Deletes chapters softly and brings them back, together with the settings dated to them. Before a
 * setting is moved or removed, its row is saved as a JSON array in chapter_setting_undo, and a
 * restore replays those rows and then drops them. Tables of constants tie each kind of item to its
 * table, date column and snapshot layout, so one set of functions serves them all. Nothing in this
 * file opens a transaction, and several steps can fail after earlier ones have written, so a
 * caller needs one around the whole call to get all or nothing.
 */
#include "chapters/deletion.h"

#include <array>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "chapters/catalogue.h"
#include "chapters/chapter_span.h"
#include "lore/ai_changes.h"
#include "lore/candidates.h"
#include "script/quality_keys.h"
#include "structure/chapter_analysis.h"

namespace quillstead::chapters {

namespace {

using facts::Item;
using facts::ItemKind;

// The SQL of this file is put together only from the constants below; no
// text that reaches us from outside names a table or a column. Every value is
// bound as a parameter.
struct Column {
  std::string_view name;
  int index;  // element of the `original` array
};

// The snapshot text and the column list describe one layout twice: the expression at position i
// must be the column whose index is i, or a restore writes values into the wrong columns. The
// positions differ between tables; until_chapter is 6 for fields but 7 for links.
struct SettingTable {
  std::string_view name;
  // json_array(...) of the row in the layout of `original`, for a SELECT
  // over this table.
  std::string_view snapshot;
  std::span<const Column> columns;  // restored from `original`
  bool has_affinities;              // relation note affinities at element 9
};

// Element 10, from_dirad, follows the affinities so that the elements 0 to 9
// keep the places that older undo rows and the draft cut rely on; a row
// without it restores NULL there.
constexpr Column kFieldColumns[] = {
    {"entity_id", 0},     {"key", 1},
    {"value", 2},         {"sort", 3},
    {"from_chapter", 4},  {"moved_unimplemented", 5},
    {"until_chapter", 6}, {"timeline_color", 7},
    {"timeline_note", 8}, {"from_dirad", 10},
};
// Some positions are also written as numbers elsewhere: 0 (the entity) and 6 (the moved flag) in
// the redating SQL, 1 (the field) in original_is_relation_link. Moving an element means changing
// those as well, and undo rows already stored keep their old layout.
constexpr Column kLinkColumns[] = {
    {"entity_id", 0},
    {"field", 1},
    {"target_id", 2},
    {"label", 3},
    {"sort", 4},
    {"from_chapter", 5},
    {"moved_unimplemented", 6},
    {"until_chapter", 7},
    {"timeline_color", 8},
    {"timeline_note", 9},
    {"affinity", 10},
    {"replaces_chapter", 11},
    {"from_dirad", 12},
    {"relation_basis", 13},
};
constexpr Column kPlanColumns[] = {
    {"entity_id", 0},
    {"key", 1},
    {"value", 2},
    {"target_id", 3},
    {"action", 4},
    {"chapter_id", 5},
    {"ordinal", 6},
    {"note", 7},
    {"weave_ref", 8},
    {"draft_id", 9},
    {"relation_affinity", 10},
    {"timeline_color", 11},
};

// The json() call keeps the affinities as a nested array of pairs, such as [[1,3],[2,5]], rather
// than a quoted string. A field without affinities gets an empty array, from which the restore
// inserts no rows.
constexpr SettingTable kFields{
    "entity_fields",
    "json_array(entity_id,key,value,sort,from_chapter,moved_unimplemented,until_chapter,"
    "timeline_color,timeline_note,json((SELECT json_group_array(json_array(draft_id,affinity)) "
    "FROM relation_note_affinities WHERE field_id=entity_fields.id)),from_dirad)",
    kFieldColumns, true};
constexpr SettingTable kLinks{
    "entity_links",
    "json_array(entity_id,field,target_id,label,sort,from_chapter,moved_unimplemented,"
    "until_chapter,timeline_color,timeline_note,affinity,replaces_chapter,from_dirad,"
    "relation_basis)",
    kLinkColumns, false};
constexpr SettingTable kPlans{
    "setting_plans",
    "json_array(entity_id,key,value,target_id,action,chapter_id,ordinal,note,weave_ref,draft_id,"
    "relation_affinity,timeline_color)",
    kPlanColumns, false};

// One row can be two items: a link whose start and end both lie in deleted chapters is listed once
// as Link and once as LinkEnd, each owning its own date column of the same table.
struct KindSpec {
  const SettingTable* table;
  std::string_view date_column;
  bool start;  // a start column: writing it marks the setting as moved
  // The moved flag put back by a restore, from the start's own snapshot.
  std::string_view restore_flag;
};

// Indexed by ItemKind.
constexpr std::array<KindSpec, 5> kKinds = {{
    {&kFields, "from_chapter", true, ",moved_unimplemented=json_extract(?3,'$[5]')"},
    {&kLinks, "from_chapter", true, ",moved_unimplemented=json_extract(?3,'$[6]')"},
    {&kFields, "until_chapter", false, ""},
    {&kLinks, "until_chapter", false, ""},
    {&kPlans, "chapter_id", false, ""},
}};

// The enumerators must keep the values 0 to 4 in the order of kKinds; adding or moving one without
// its entry picks the wrong table.
const KindSpec& spec_of(ItemKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// A stored kind word; anything but the four field and link words is a plan.
ItemKind kind_of_stored(std::string_view word) {
  for (ItemKind k : {ItemKind::Field, ItemKind::Link, ItemKind::FieldEnd, ItemKind::LinkEnd})
    if (facts::item_kind_word(k) == word) return k;
  return ItemKind::Plan;
}

std::string sql(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Name, key and value count as well as the ids, so an edit to a listed setting is noticed even
// when the same rows are still affected.
bool same_item(const Item& a, const Item& b) {
  return a.id == b.id && a.chapter_id == b.chapter_id && a.entity_id == b.entity_id &&
         a.moved == b.moved && a.kind == b.kind && a.name == b.name && a.key == b.key &&
         a.value == b.value;
}

// The target must be live, outside the chapters being deleted and in the same draft as all of them
// that are live. A selected id that is not live drops out of the join and is not refused here; in
// delete_chapters the soft delete refuses it.
std::expected<void, AppError> check_target(db::Connection& conn,
                                           std::span<const std::int64_t> chapter_ids,
                                           std::int64_t target) {
  for (auto id : chapter_ids)
    if (id == target) return std::unexpected(AppError::invalid_order());
  // The ids travel as one JSON array that json_each turns into rows, so the statement stays the
  // same for a list of any length.
  auto fits = db::query_value<bool>(
      conn,
      "SELECT EXISTS(SELECT 1 FROM live_chapters WHERE id=?1) AND NOT EXISTS(SELECT 1 FROM "
      "live_chapters c JOIN json_each(?2) selected ON selected.value=c.id WHERE "
      "c.draft_id!=(SELECT draft_id FROM live_chapters WHERE id=?1))",
      target,
      nlohmann::json(std::vector<std::int64_t>(chapter_ids.begin(), chapter_ids.end())).dump());
  if (!fits) return std::unexpected(fits.error());
  if (!fits->value_or(false)) return std::unexpected(AppError::invalid_order());
  return {};
}

// The database builds the snapshot itself in an INSERT from SELECT, so the values do not pass
// through C++. The stored target later steers the restore: a value means the row was redated,
// while NULL means it was removed or, for a relation link, only lost its date.
std::expected<void, AppError> snapshot_item(db::Connection& conn, const Item& item,
                                            std::optional<std::int64_t> target) {
  const KindSpec& spec = spec_of(item.kind);
  auto text =
      sql({"INSERT INTO chapter_setting_undo(chapter_id,kind,item_id,target,original) "
           "SELECT ?1,?2,id,?3,",
           spec.table->snapshot, " FROM ", spec.table->name, " WHERE id=?4"});
  auto r =
      db::execute(conn, text, item.chapter_id, facts::item_kind_word(item.kind), target, item.id);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Three outcomes: with a target the item's date becomes that chapter; a relation link without one
// stays and its date becomes NULL; any other row is deleted. When one row is listed under two
// kinds, the second DELETE matches nothing, which is not a failure.
std::expected<void, AppError> change_item(db::Connection& conn, const Item& item,
                                          std::optional<std::int64_t> target) {
  const KindSpec& spec = spec_of(item.kind);
  if (target || facts::is_relation_link(item)) {
    auto text = sql({"UPDATE ", spec.table->name, " SET ", spec.date_column, "=?2",
                     spec.start ? ",moved_unimplemented=1" : "", " WHERE id=?1"});
    auto r = db::execute(conn, text, item.id, target);
    if (!r) return std::unexpected(r.error());
    return {};
  }
  // A field's relation note affinities go with it through their foreign key.
  auto r = db::execute(conn, sql({"DELETE FROM ", spec.table->name, " WHERE id=?1"}), item.id);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Reads both ends back from the row as it now stands, so it has to run after the updates. It fits
// only the field and link tables, since the plan layout has a single chapter column. A row that is
// gone passes.
std::expected<void, AppError> check_moved_span(db::Connection& conn, const Item& item) {
  const KindSpec& spec = spec_of(item.kind);
  using Span = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
  auto span = db::query_one(
      conn, sql({"SELECT from_chapter,until_chapter FROM ", spec.table->name, " WHERE id=?1"}),
      [](const db::Statement& row) {
        return Span{row.optional_int64(0), row.optional_int64(1)};
      },
      item.id);
  if (!span) return std::unexpected(span.error());
  if (!*span) return {};
  return check_chapter_span(conn, (*span)->first, (*span)->second);
}

// An id given twice fails the second time with ChapterNotFound, because the first update has
// already taken the chapter out of live_chapters.
std::expected<void, AppError> soft_delete_live_chapter(db::Connection& conn, std::int64_t id) {
  auto r = db::execute(conn,
                       "UPDATE chapters SET deleted_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
                       "WHERE id IN (SELECT id FROM live_chapters WHERE id = ?1)",
                       id);
  if (!r) return std::unexpected(r.error());
  if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());
  return {};
}

struct UndoRow {
  std::string kind;
  std::int64_t item_id = 0;
  std::optional<std::int64_t> target;
  std::string original;
};

// A link snapshot written here has 14 elements. One with fewer than 13 answers false whatever its
// field says, so without a target such a row is inserted again instead of being redated.
std::expected<bool, AppError> original_is_relation_link(db::Connection& conn,
                                                        const std::string& original) {
  auto link = db::query_int64(
      conn, "SELECT json_array_length(?1) >= 13 AND json_extract(?1,'$[1]') IN ('关系','角色关系')",
      original);
  if (!link) return std::unexpected(link.error());
  return link->value_or(0) != 0;
}

// Puts the date back only while the row still holds what the deletion left there. If an item went
// from chapter 12 to 15, it returns to 12 only if the column still says 15 and the row belongs to
// the same entity; otherwise the restore stops instead of overwriting a later edit.
std::expected<void, AppError> redate_back(db::Connection& conn, const KindSpec& spec,
                                          std::int64_t chapter_id, const UndoRow& undo) {
  auto text =
      sql({"UPDATE ", spec.table->name, " SET ", spec.date_column, "=?1", spec.restore_flag,
           " WHERE id=?2 AND ", spec.date_column, " IS ?4 AND entity_id=json_extract(?3,'$[0]')"});
  auto r = db::execute(conn, text, chapter_id, undo.item_id, undo.original, undo.target);
  if (!r) return std::unexpected(r.error());
  if (conn.changes() == 0)
    return std::unexpected(AppError::lore("移入的设定已更改，无法安全撤销删章"));
  return {};
}

std::expected<void, AppError> insert_back(db::Connection& conn, const SettingTable& table,
                                          const UndoRow& undo) {
  auto taken = db::exists(conn, sql({"SELECT id FROM ", table.name, " WHERE id=?1"}), undo.item_id);
  if (!taken) return std::unexpected(taken.error());
  // Another row holds the old id now: the database assigns a new one.
  std::optional<std::int64_t> id;
  // An empty id is bound as NULL, which is what makes SQLite choose a fresh one.
  if (!*taken) id = undo.item_id;

  std::string names = "id";
  std::string values = "?2";
  // The names and the values are built in the same loop and so stay paired. json_extract gives
  // NULL for an element that a shorter snapshot lacks.
  for (const Column& c : table.columns) {
    names += ",";
    names += c.name;
    values += ",json_extract(?1,'$[" + std::to_string(c.index) + "]')";
  }
  auto r = db::execute(conn, sql({"INSERT INTO ", table.name, "(", names, ") SELECT ", values}),
                       undo.original, id);
  if (!r) return std::unexpected(r.error());
  if (!table.has_affinities) return {};
  // Read before the next INSERT, which may change it. The affinities must hang on the id the field
  // really got, which differs from undo.item_id when the old one was taken.
  std::int64_t field_id = conn.last_insert_rowid();
  auto a = db::execute(conn,
                       "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) SELECT "
                       "?2,json_extract(value,'$[0]'),json_extract(value,'$[1]') FROM "
                       "json_each(json_extract(?1,'$[9]'))",
                       undo.original, field_id);
  if (!a) return std::unexpected(a.error());
  return {};
}

}  // namespace

// Lists the affected settings afresh and goes on only if they equal, in number and order, the ones
// the decision was made on. No decision counts as an empty list, so it passes only when no setting
// is affected. A decision without a target means removal, except for relation links, which stay
// undated.
std::expected<void, AppError> apply_chapter_setting_decision(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids,
    const std::optional<Decision>& decision) {
  auto current = facts::list_chapter_setting_impact(conn, chapter_ids);
  if (!current) return std::unexpected(current.error());
  static const std::vector<Item> kNone;
  const std::vector<Item>& seen = decision ? decision->items : kNone;
  bool same = seen.size() == current->size();
  for (std::size_t i = 0; same && i < seen.size(); ++i) same = same_item(seen[i], (*current)[i]);
  if (!same) return std::unexpected(AppError::lore("受影响的设定已变化，请重新查看后删除"));

  std::optional<std::int64_t> target = decision ? decision->target : std::nullopt;
  if (target)
    if (auto r = check_target(conn, chapter_ids, *target); !r) return r;

  // All snapshots come before any change, so each holds the row as it was.
  // A row removed for good is kept once, under its first item in list order;
  // rows that stay (moved, or relation links) get one snapshot per item,
  // since each item's date is put back on its own.
  std::set<std::pair<const SettingTable*, std::int64_t>> removed;
  for (const Item& item : *current) {
    // The set is filled only for rows about to be deleted. Field 7 with both its start and its end
    // affected appears twice but shares the key (kFields, 7), so one snapshot is stored; two would
    // make the restore insert the field twice.
    if (!target && !facts::is_relation_link(item) &&
        !removed.emplace(spec_of(item.kind).table, item.id).second)
      continue;
    if (auto r = snapshot_item(conn, item, target); !r) return r;
  }
  for (const Item& item : *current)
    if (auto r = change_item(conn, item, target); !r) return r;
  // The spans are checked only after every item has moved. With both ends of a setting moving from
  // chapters 3 and 4 to 8, a check after the first update would see 8 to 4 and refuse a move that
  // ends as 8 to 8.
  if (target)
    for (const Item& item : *current)
      if (item.kind != ItemKind::Plan)
        if (auto r = check_moved_span(conn, item); !r) return r;
  return {};
}

// Revives the chapter first, which fails if it is not deleted or its draft is, and then undoes
// each recorded change. A row that was redated is redated back; one that was removed is inserted
// from its snapshot.
std::expected<void, AppError> restore_deleted_chapter(db::Connection& conn,
                                                      std::int64_t chapter_id) {
  auto r = db::execute(conn,
                       "UPDATE chapters SET deleted_at = NULL WHERE id = ?1 AND deleted_at IS NOT "
                       "NULL AND EXISTS (SELECT 1 FROM drafts d WHERE d.id = chapters.draft_id AND "
                       "d.deleted_at IS NULL)",
                       chapter_id);
  if (!r) return std::unexpected(r.error());
  if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());

  auto rows = db::query_all(
      conn, "SELECT kind,item_id,target,original FROM chapter_setting_undo WHERE chapter_id=?1",
      [](const db::Statement& row) {
        return UndoRow{row.text(0), row.int64(1), row.optional_int64(2), row.text(3)};
      },
      chapter_id);
  if (!rows) return std::unexpected(rows.error());
  for (const UndoRow& undo : *rows) {
    ItemKind kind = kind_of_stored(undo.kind);
    const KindSpec& spec = spec_of(kind);
    bool redated = undo.target.has_value();
    // Without a target, only the link kinds are ambiguous: a relation link was kept with its date
    // cleared, other links were deleted. The snapshot settles which one it was.
    if (!redated && (kind == ItemKind::Link || kind == ItemKind::LinkEnd)) {
      auto relation = original_is_relation_link(conn, undo.original);
      if (!relation) return std::unexpected(relation.error());
      redated = *relation;
    }
    auto done =
        redated ? redate_back(conn, spec, chapter_id, undo) : insert_back(conn, *spec.table, undo);
    if (!done) return done;
  }
  // Rows left behind would be replayed by the next restore of this chapter, on top of those a
  // later deletion adds.
  auto cleared =
      db::execute(conn, "DELETE FROM chapter_setting_undo WHERE chapter_id=?1", chapter_id);
  if (!cleared) return std::unexpected(cleared.error());
  return {};
}

// The ordered set merges candidates that several of the chapters share, so each is passed on once
// and the answer is ascending. Both callers run this after the chapters' deleted_at has been
// changed.
std::expected<std::vector<std::int64_t>, AppError> refresh_chapter_candidates(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids) {
  std::set<std::int64_t> ids;
  for (auto chapter : chapter_ids) {
    if (auto r = db::for_each_row(
            conn, "SELECT DISTINCT candidate_id FROM ai_candidate_sources WHERE chapter_id = ?1",
            [&](const db::Statement& row) { ids.insert(row.int64(0)); }, chapter);
        !r)
      return std::unexpected(r.error());
  }
  auto rebuilt = lore::rebuild_candidates_from_sources(
      conn, std::unordered_set<std::int64_t>(ids.begin(), ids.end()));
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return std::vector<std::int64_t>(ids.begin(), ids.end());
}

// Passes only if the chapter still has no text, has no manual stage mark, is listed in the active
// draft's catalogue and has an entry equal to the expected record. A chapter of another draft is
// not found in that catalogue and counts as changed.
std::expected<void, AppError> check_chapter_as_created(db::Connection& conn,
                                                       std::int64_t active_draft,
                                                       std::int64_t chapter_id,
                                                       const nlohmann::json& expected) {
  auto chapter = ai::structure::load_chapter_analysis(conn, chapter_id);
  if (!chapter) return std::unexpected(chapter.error());
  auto catalogue = load_draft_catalogue(conn, active_draft);
  if (!catalogue) return std::unexpected(catalogue.error());
  // Points into the loaded catalogue, which must therefore stay alive and unmodified until the
  // comparison below.
  const CatalogueChapter* listed = nullptr;
  for (const auto& volume : *catalogue)
    for (const auto& c : volume.chapters)
      if (c.id == chapter_id) listed = &c;
  auto changed = AppError::lore("新建的章节已被修改，无法撤销");
  if (!chapter->content.empty() || chapter->stage_view.manual || !listed)
    return std::unexpected(changed);
  // The record as the front end holds it; plain json compares objects by
  // key and value, whatever the order.
  if (nlohmann::json(catalogue_chapter_json(*listed)) != expected) return std::unexpected(changed);
  return {};
}

// The settings are handled while the chapters are still live: check_target compares drafts through
// live_chapters, and chapters already deleted would drop out of that comparison. The stale quality
// keys and the candidates come after the soft delete, so they are worked out from the new state.
std::expected<void, AppError> delete_chapters(db::Connection& conn,
                                              std::span<const std::int64_t> chapter_ids,
                                              const std::optional<Decision>& decision) {
  if (auto r = apply_chapter_setting_decision(conn, chapter_ids, decision); !r) return r;
  for (auto id : chapter_ids)
    if (auto r = soft_delete_live_chapter(conn, id); !r) return r;
  // Ignored quality reminders of deleted episodes would otherwise stay forever.
  if (auto r = script::drop_stale_quality_keys(conn); !r) return r;
  if (auto c = refresh_chapter_candidates(conn, chapter_ids); !c) return std::unexpected(c.error());
  return lore::mark_ai_changes_dirty(conn);
}

// Stops at the first chapter that cannot be restored, including one that is not deleted or is
// listed twice. The candidates are refreshed once, after the last chapter is back.
std::expected<void, AppError> restore_chapters(db::Connection& conn,
                                               std::span<const std::int64_t> chapter_ids) {
  for (auto id : chapter_ids)
    if (auto r = restore_deleted_chapter(conn, id); !r) return r;
  if (auto c = refresh_chapter_candidates(conn, chapter_ids); !c) return std::unexpected(c.error());
  return lore::mark_ai_changes_dirty(conn);
}

}  // namespace quillstead::chapters
