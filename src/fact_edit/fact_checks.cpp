/*
 * Checks single rows of dated facts and setting plans, and moves them between records and the
 * SQLite tables. Writing does not repeat the checks, so validate_fact_row, chapter_in_draft and
 * check_timeline_color have to pass before write_fact_row is called. For a row that is already
 * stored, find_equal_card_row turns a record into a row id and card_row_fact turns that id back
 * into a complete record. Query errors are passed up, while a row that has vanished becomes the
 * stale patch error. No transaction is opened here and one write can run several statements, so a
 * caller that needs them to stand or fall together must hold one.
 */
#include "fact_edit/fact_checks.h"

#include <algorithm>

#include "chapters/catalogue.h"
#include "lore/card_links.h"
#include "lore/card_types.h"
#include "lore/entity_schema.h"
#include "lore/setting_snapshot.h"
#include "relations/columns.h"
#include "text/utf8.h"

namespace quillstead::facts {

namespace {

std::optional<std::string_view> affinity_text(const std::optional<Affinity>& a) {
  if (!a) return std::nullopt;
  return relations::word_of(*a);
}

std::optional<std::string_view> basis_text(const std::optional<RelationBasis>& b) {
  if (!b) return std::nullopt;
  return relations::word_of(*b);
}

}  // namespace

AppError stale_patch_error() { return AppError::lore(std::string(kStalePatchText)); }

// The comparison is exact, without trimming, so a key with a stray space counts as an ordinary
// field.
bool is_relation_note_key(std::string_view key) { return key == "关系" || key == "角色关系"; }
bool is_relation_note(const FactRow& row) {
  return !row.target_id && is_relation_note_key(row.key);
}
bool is_relation_note(const Plan& plan) {
  return !plan.target_id && is_relation_note_key(plan.key);
}

std::expected<void, AppError> chapter_in_draft(db::Connection& conn, std::int64_t draft_id,
                                               std::int64_t chapter_id) {
  // Live chapters only: a fact dated on a deleted chapter would be lost at once.
  auto found = db::exists(conn, "SELECT 1 FROM live_chapters WHERE id=?1 AND draft_id=?2",
                          chapter_id, draft_id);
  // The outer result tells whether the query ran, the inner bool whether the chapter was found. A
  // chapter of another draft gets the same answer as an unknown id.
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(AppError::invalid_order());
  return {};
}

std::expected<void, AppError> check_timeline_color(const std::optional<std::string>& color) {
  if (!color) return {};
  const auto& c = *color;
  // The length is tested first, so c[0] and the range after it exist even for an empty string,
  // which is refused while an absent colour passes. "#a1b2c3" passes, "#A1B2C3" and "#abc" do not.
  bool ok = c.size() == 7 && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), [](char ch) {
              return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
            });
  if (!ok) return std::unexpected(AppError::lore("请选择有效的颜色"));
  return {};
}

// The checks go from card to key to target or value, and the first that fails decides the message.
// Key and value are trimmed only to test for emptiness; the caller's text keeps its surrounding
// blanks.
std::expected<void, AppError> validate_fact_row(db::Connection& conn, std::int64_t card_id,
                                                std::string_view key, std::string_view value,
                                                bool is_link, std::optional<std::int64_t> target,
                                                bool end_given) {
  auto type = lore::entity_type_of(conn, card_id, true);
  if (!type) return std::unexpected(type.error());
  if (!*type) return std::unexpected(AppError::entity_not_found());
  const bool person = **type == "person";
  // Tested before the target is looked up, so a person's link under this key is refused whatever
  // it points at. Under other keys a person's link is refused below if the target is a person too.
  if (person && key == "关系" && is_link)
    return std::unexpected(AppError::lore("人物关系请在关系里规划"));
  if (text::trim_white(key).empty()) return std::unexpected(AppError::lore("请填写资料项名称"));
  if (!is_link) {
    auto trashed = lore::card_field_in_trash(conn, card_id, key);
    if (!trashed) return std::unexpected(trashed.error());
    // A trashed key blocks a text field only while the card has no row of that key left. If one
    // dated row was deleted and another remains, a new row may still be added.
    if (*trashed) {
      auto live = db::exists(conn, "SELECT 1 FROM entity_fields WHERE entity_id=?1 AND key=?2",
                             card_id, key);
      if (!live) return std::unexpected(live.error());
      if (!*live) return std::unexpected(AppError::lore("这行删掉过，请先在设定卡里找回"));
    }
  }
  const auto& defs = lore::schema_fields(**type);
  // Only definitions with a link rule match, so a plain text field or an unknown key leaves def at
  // end(). The last check must test for that before it reads def->single.
  auto def = std::find_if(defs.begin(), defs.end(),
                          [&](const lore::FieldDef& d) { return d.key == key && !d.link.empty(); });
  if (is_link) {
    const std::int64_t target_id = target.value_or(0);
    if (person) {
      auto target_type = lore::entity_type_of(conn, target_id, true);
      if (!target_type) return std::unexpected(target_type.error());
      // A target without a type is an empty optional, which compares unequal to "person", so that
      // case falls through to link_target_allowed.
      if (*target_type == "person")
        return std::unexpected(AppError::lore("人物关系请在关系里规划"));
    }
    auto allowed = lore::link_target_allowed(conn, card_id, **type, key, target_id);
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) return std::unexpected(AppError::lore("请选择该资料项可以关联的设定"));
  } else if (text::trim_white(value).empty()) {
    return std::unexpected(AppError::lore("请填写变化后的值"));
  }
  // A text value, a single link and a link under a key the schema does not define are all refused
  // once end_given is set.
  if (end_given && !(is_link && def != defs.end() && !def->single))
    return std::unexpected(AppError::lore("只有多对象资料项可以指定结束位置"));
  return {};
}

// The id decides between insert and rewrite: NULL lets SQLite assign one, while the id of a stored
// row runs into the conflict clause. That clause leaves entity_id out, so a rewrite never moves a
// row to another card. A given id that is no longer stored is inserted under that same id.
std::expected<void, AppError> write_fact_row(db::Connection& conn, FactRow& row,
                                             std::optional<std::int64_t> row_id,
                                             std::int64_t draft_id) {
  const bool link = row.is_link();
  // Links and fields are numbered apart. Sorts 0, 1 and 4 give 5, since only the highest counts
  // and gaps are not filled; a card without rows gives 0.
  if (row.sort < 0) {
    auto next = db::query_value<std::int64_t>(
        conn,
        link ? "SELECT COALESCE(MAX(sort)+1,0) FROM entity_links WHERE entity_id=?1"
             : "SELECT COALESCE(MAX(sort)+1,0) FROM entity_fields WHERE entity_id=?1",
        row.entity_id);
    if (!next) return std::unexpected(next.error());
    row.sort = next->value_or(0);
  }
  const std::int64_t moved = row.moved ? 1 : 0;
  // A link keeps its affinity in its own column and is done after one statement; only fields go on
  // to the separate affinity table.
  if (link) {
    return db::execute(
        conn,
        "INSERT INTO entity_links(id,entity_id,field,label,target_id,from_chapter,until_chapter,"
        "sort,moved_unimplemented,timeline_color,timeline_note,affinity,replaces_chapter,"
        "relation_basis) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14) "
        "ON CONFLICT(id) DO UPDATE SET field=excluded.field,label=excluded.label,"
        "target_id=excluded.target_id,from_chapter=excluded.from_chapter,"
        "until_chapter=excluded.until_chapter,sort=excluded.sort,"
        "moved_unimplemented=excluded.moved_unimplemented,timeline_color=excluded.timeline_color,"
        "timeline_note=excluded.timeline_note,affinity=excluded.affinity,"
        "replaces_chapter=excluded.replaces_chapter,relation_basis=excluded.relation_basis",
        row_id, row.entity_id, row.key, row.value, row.target_id, row.from_chapter,
        row.until_chapter, row.sort, moved, row.color, row.note,
        affinity_text(row.relation_affinity), row.replaces_chapter, basis_text(row.relation_basis));
  }
  if (auto r = db::execute(
          conn,
          "INSERT INTO entity_fields(id,entity_id,key,value,from_chapter,until_chapter,sort,"
          "moved_unimplemented,timeline_color,timeline_note) "
          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) "
          "ON CONFLICT(id) DO UPDATE SET key=excluded.key,value=excluded.value,"
          "from_chapter=excluded.from_chapter,until_chapter=excluded.until_chapter,"
          "sort=excluded.sort,moved_unimplemented=excluded.moved_unimplemented,"
          "timeline_color=excluded.timeline_color,timeline_note=excluded.timeline_note",
          row_id, row.entity_id, row.key, row.value, row.from_chapter, row.until_chapter, row.sort,
          moved, row.color, row.note);
      !r)
    return r;
  // A new ordinary field has no stored affinity to look after. An existing row goes on even under
  // an ordinary key, because the rewrite may have renamed it from a relation note; if it now
  // carries no affinity, the DELETE below removes the one left behind.
  if (!is_relation_note_key(row.key) && !row_id) return {};
  // last_insert_rowid is right only after a real insert and before the next one on this
  // connection, so a given id takes precedence.
  const std::int64_t field_id = row_id ? *row_id : conn.last_insert_rowid();
  if (row.relation_affinity)
    return db::execute(conn,
                       "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) "
                       "VALUES (?1,?2,?3) ON CONFLICT(field_id,draft_id) DO UPDATE SET "
                       "affinity=excluded.affinity",
                       field_id, draft_id, relations::word_of(*row.relation_affinity));
  // Clears the entry of this draft only; the same field may keep an affinity in others. Having
  // nothing to delete is not an error.
  return db::execute(conn, "DELETE FROM relation_note_affinities WHERE field_id=?1 AND draft_id=?2",
                     field_id, draft_id);
}

// On success the plan holds exactly one of chapter_id and ordinal. It is changed only in the last
// step, so a failure or an early return leaves it as it came.
std::expected<void, AppError> resolve_plan_position(db::Connection& conn, std::int64_t draft_id,
                                                    Plan& plan, bool written_only) {
  auto ids = chapters::draft_chapter_ids(conn, draft_id);
  if (!ids) return std::unexpected(ids.error());
  if (plan.chapter_id) {
    // A chapter and an ordinal together are refused, even if both mean the same chapter.
    if (plan.ordinal || std::find(ids->begin(), ids->end(), *plan.chapter_id) == ids->end())
      return std::unexpected(AppError::invalid_order());
    return {};
  }
  // The lower bound also protects the steps below: from 1 upwards, neither the comparison with the
  // unsigned size nor the index minus one can wrap.
  if (!plan.ordinal || *plan.ordinal < 1 || *plan.ordinal > 99999)
    return std::unexpected(AppError::invalid_order());
  // With 5 chapters, ordinal 6 stays an ordinal, while ordinal 3 goes on and takes (*ids)[2].
  if (*plan.ordinal > ids->size()) return {};
  const std::int64_t chapter = (*ids)[*plan.ordinal - 1];
  if (written_only) {
    auto written =
        db::exists(conn, "SELECT 1 FROM live_chapters WHERE id=?1 AND word_count>0", chapter);
    if (!written) return std::unexpected(written.error());
    if (!*written) return {};
  }
  plan.chapter_id = chapter;
  plan.ordinal.reset();
  return {};
}

// Columns are read by position, so the indexes 0 to 9 must follow the order of kLinkFactColumns; a
// change to one needs the same change to the other.
db::Result<FactRow> read_link_fact_row(const db::Statement& row, const FactRow& base) {
  FactRow fact;
  fact.entity_id = base.entity_id;
  fact.key = base.key;
  fact.target_id = base.target_id;
  fact.value = row.text(0);
  fact.from_chapter = row.optional_int64(1);
  fact.until_chapter = row.optional_int64(2);
  fact.sort = row.int64(3);
  fact.moved = row.int64(4) != 0;
  fact.color = row.optional_text(5);
  fact.note = row.optional_text(6);
  auto affinity = relations::affinity_from_sql(row, 7);
  if (!affinity) return std::unexpected(std::move(affinity.error()));
  fact.relation_affinity = *affinity;
  fact.replaces_chapter = row.optional_int64(8);
  auto basis = relations::relation_basis_from_sql(row, 9);
  if (!basis) return std::unexpected(std::move(basis.error()));
  fact.relation_basis = *basis;
  return fact;
}

// The identity is copied without being compared with the stored row, so row_id must already be
// known to match it, as an id from find_equal_card_row does. draft_id matters only for a relation
// note, whose affinity it selects.
std::expected<FactRow, AppError> card_row_fact(db::Connection& conn, const FactRow& identity,
                                               std::int64_t row_id, std::int64_t draft_id) {
  FactRow fact = identity;
  // Cleared so that nothing optional survives from the caller's record: a relation note without an
  // entry in this draft must end up with no affinity, not with the caller's.
  fact.color.reset();
  fact.note.reset();
  fact.relation_affinity.reset();
  fact.replaces_chapter.reset();
  fact.relation_basis.reset();
  const bool link = identity.is_link();
  auto stored = db::query_one(
      conn,
      link ? "SELECT sort,timeline_color,timeline_note FROM entity_links WHERE id=?1"
           : "SELECT sort,timeline_color,timeline_note FROM entity_fields WHERE id=?1",
      [&](const db::Statement& row) {
        // The values go straight into fact; the returned true only marks that a row was found.
        fact.sort = row.int64(0);
        fact.color = row.optional_text(1);
        fact.note = row.optional_text(2);
        return true;
      },
      row_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(stale_patch_error());
  if (link) {
    auto more = db::query_one(
        conn, "SELECT affinity,replaces_chapter,relation_basis FROM entity_links WHERE id=?1",
        [&](const db::Statement& row) -> db::Result<bool> {
          auto affinity = relations::affinity_from_sql(row, 0);
          if (!affinity) return std::unexpected(std::move(affinity.error()));
          fact.relation_affinity = *affinity;
          fact.replaces_chapter = row.optional_int64(1);
          auto basis = relations::relation_basis_from_sql(row, 2);
          if (!basis) return std::unexpected(std::move(basis.error()));
          fact.relation_basis = *basis;
          return true;
        },
        row_id);
    if (!more) return std::unexpected(more.error());
  } else if (is_relation_note_key(identity.key)) {
    auto affinity = db::query_one(
        conn, "SELECT affinity FROM relation_note_affinities WHERE field_id=?1 AND draft_id=?2",
        [](const db::Statement& row) { return relations::affinity_from_sql(row, 0); }, row_id,
        draft_id);
    if (!affinity) return std::unexpected(affinity.error());
    if (*affinity) fact.relation_affinity = **affinity;
  }
  return fact;
}

// Colour, note, affinity, replaces_chapter and basis are not compared, so rows that differ only
// there count as equal. Chapters are matched with IS because = is not true for NULL, and a row
// without a start or end would never be found.
db::Result<std::optional<std::int64_t>> find_equal_card_row(db::Connection& conn,
                                                            const FactRow& row) {
  const std::int64_t moved = row.moved ? 1 : 0;
  if (row.is_link())
    return db::query_value<std::int64_t>(
        conn,
        "SELECT id FROM entity_links WHERE entity_id=?1 AND field=?2 AND label=?3 AND "
        "from_chapter IS ?4 AND target_id=?5 AND until_chapter IS ?6 AND moved_unimplemented=?7 "
        "ORDER BY (sort=?8) DESC,id DESC LIMIT 1",
        row.entity_id, row.key, row.value, row.from_chapter, row.target_id, row.until_chapter,
        moved, row.sort);
  // Here ?5 IS NULL tests the bound target, not a column, so a record with a target matches no
  // text field. Of equal rows 4 (sort 2) and 9 (sort 5), a record with sort 2 finds 4 and one with
  // sort 7 finds 9.
  return db::query_value<std::int64_t>(
      conn,
      "SELECT id FROM entity_fields WHERE entity_id=?1 AND key=?2 AND value=?3 AND "
      "from_chapter IS ?4 AND ?5 IS NULL AND until_chapter IS ?6 AND moved_unimplemented=?7 "
      "ORDER BY (sort=?8) DESC,id DESC LIMIT 1",
      row.entity_id, row.key, row.value, row.from_chapter, row.target_id, row.until_chapter, moved,
      row.sort);
}

std::expected<Plan, AppError> load_plan(db::Connection& conn, std::int64_t draft_id,
                                        std::int64_t plan_id) {
  static const std::string sql = "SELECT " + std::string(lore::kPlanColumns) +
                                 " FROM setting_plans WHERE draft_id=?1 AND id=?2";
  // Draft and id must both match, so a plan of another draft counts as stale just like a deleted
  // one.
  auto plan = db::query_one(conn, sql, lore::read_setting_plan_rows, draft_id, plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (!*plan) return std::unexpected(stale_patch_error());
  return std::move(**plan);
}

bool plans_equal(const Plan& a, const Plan& b) { return a == b; }

std::expected<std::vector<std::int64_t>, AppError> written_prefix(db::Connection& conn,
                                                                  std::int64_t draft_id) {
  auto catalogue = chapters::load_draft_catalogue(conn, draft_id);
  if (!catalogue) return std::unexpected(catalogue.error());
  std::vector<std::int64_t> ids;
  std::size_t written = 0;
  for (const auto& volume : *catalogue)
    for (const auto& chapter : volume.chapters) {
      ids.push_back(chapter.id);
      // This remembers a length, not a count of written chapters: word counts 120, 0, 300, 0 give
      // 3, so the empty second chapter stays in and the fourth is cut.
      if (chapter.word_count > 0) written = ids.size();
    }
  ids.resize(written);
  return ids;
}

}  // namespace quillstead::facts
