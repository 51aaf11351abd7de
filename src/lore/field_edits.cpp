#include "lore/field_edits.h"

#include <algorithm>
#include <limits>
#include <map>

#include "lore/card_types.h"
#include "lore/entity_schema.h"
#include "lore/field_trash.h"
#include "lore/setting_snapshot.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

using json::OrderedJson;

constexpr std::size_t kMaxNameChars = 20;
constexpr std::string_view kNameLength = "请填写 1 到 20 个字的资料名";
constexpr std::string_view kNameTaken = "上面已经有了，请换个名字";
constexpr std::string_view kNameInTrash = "这行删掉过，请在「删掉的」中找回";
constexpr std::string_view kBuiltinLine = "自带的资料只能修改内容";
constexpr std::string_view kLineChanged = "这行已经改动，请重新打开设定卡";
constexpr std::string_view kAlreadyRestored = "这行已经找回";

AppError lore_error(std::string_view text) { return AppError::lore(std::string(text)); }

// A built-in field of the type named `key`: a text field when `links` is
// false, a link field otherwise.
bool is_builtin_field(std::string_view type, std::string_view key, bool links) {
  const auto& defs = schema_fields(type);
  return std::any_of(defs.begin(), defs.end(),
                     [&](const FieldDef& d) { return d.key == key && d.link.empty() != links; });
}

// The rows of line (key, occurrence), as trash records with the active
// draft's relation-note affinity: walking the key's rows in field order,
// the n-th row at each from-chapter belongs to line n. Rows of the empty key
// all count as having no from-chapter. A line without rows is one the page
// saw before someone else changed the card.
std::expected<std::vector<Record>, AppError> load_line(db::Connection& conn, std::int64_t draft_id,
                                                       std::int64_t card_id, std::string_view key,
                                                       std::uint64_t occurrence) {
  std::vector<Record> line;
  std::map<std::optional<std::int64_t>, std::uint64_t> seen;
  auto walked = db::for_each_row(
      conn,
      "SELECT f.id, value, sort, from_chapter, until_chapter, moved_unimplemented, "
      "timeline_color, timeline_note, from_dirad, a.affinity FROM entity_fields f "
      "LEFT JOIN relation_note_affinities a ON a.field_id=f.id AND a.draft_id=?3 "
      "WHERE entity_id=?1 AND trim(f.key)=?2 ORDER BY sort, f.id",
      [&](const db::Statement& r) -> std::expected<void, AppError> {
        auto affinity = affinity_from_sql(r, 9);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        Record row;
        row.id = r.int64(0);
        row.value = r.text(1);
        row.sort = r.int64(2);
        row.from = r.optional_int64(3);
        row.until = r.optional_int64(4);
        row.moved = r.int64(5) != 0;
        row.color = r.optional_text(6);
        row.note = r.optional_text(7);
        row.source = r.optional_int64(8);
        row.affinity = *affinity;
        auto& count = seen[key.empty() ? std::nullopt : row.from];
        if (count++ == occurrence) line.push_back(std::move(row));
        return {};
      },
      card_id, key, draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (line.empty()) return std::unexpected(lore_error(kLineChanged));
  return line;
}

// The first steps of a rename and a remove: the first line of a built-in
// text field keeps its name, and the line must still be there.
std::expected<std::vector<Record>, AppError> addressed_line(
    db::Connection& conn, std::int64_t draft_id, std::int64_t card_id, std::string_view card_type,
    std::string_view key, std::uint64_t occurrence) {
  if (occurrence == 0 && is_builtin_field(card_type, key, false))
    return std::unexpected(lore_error(kBuiltinLine));
  return load_line(conn, draft_id, card_id, key, occurrence);
}

struct EditContext {
  db::Connection& conn;
  std::int64_t draft_id;
  std::int64_t card_id;
  std::string card_type;
  const DraftChapterIds& chapters;
};

std::expected<void, AppError> add_line(EditContext& ctx, const AddFieldLine& add) {
  std::string value(text::trim_white(add.value));
  std::string key;
  // A blank name with a value is the author writing an unnamed line.
  if (!text::trim_white(add.name).empty() || value.empty()) {
    auto name = check_field_name(ctx.conn, ctx.card_id, ctx.card_type, add.name, std::nullopt);
    if (!name) return std::unexpected(std::move(name.error()));
    key = std::move(*name);
  }
  auto sort = next_field_sort(ctx.conn, ctx.card_id);
  if (!sort) return std::unexpected(std::move(sort.error()));
  return db::execute(ctx.conn,
                     "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(?1,?2,?3,?4)",
                     ctx.card_id, key, value, *sort);
}

std::expected<void, AppError> rename_line(EditContext& ctx, const RenameFieldLine& rename) {
  auto line = addressed_line(ctx.conn, ctx.draft_id, ctx.card_id, ctx.card_type, rename.key,
                             rename.occurrence);
  if (!line) return std::unexpected(std::move(line.error()));
  // The line's own rows still carry the old key, so a rename to the same
  // name is refused as taken.
  auto name = check_field_name(ctx.conn, ctx.card_id, ctx.card_type, rename.name, std::nullopt);
  if (!name) return std::unexpected(std::move(name.error()));
  for (const auto& row : *line)
    if (auto r =
            db::execute(ctx.conn, "UPDATE entity_fields SET key=?2 WHERE id=?1", row.id, *name);
        !r)
      return r;
  // Plans of a name belong to its first line; they follow it in every draft.
  if (rename.occurrence != 0) return {};
  return db::execute(ctx.conn,
                     "UPDATE setting_plans SET key=?3 WHERE entity_id=?1 AND key=?2 AND "
                     "target_id IS NULL",
                     ctx.card_id, rename.key, *name);
}

// Whether the removed line's name must come back as it is, unchecked: the
// name rules would refuse it to this line (other rows keep the name, it is
// blank, too long or a link field's) or an earlier entry holds it already.
std::expected<bool, AppError> needs_legacy_name(EditContext& ctx, std::string_view key,
                                                std::size_t line_rows) {
  auto rows = db::query_value<std::int64_t>(
      ctx.conn, "SELECT count(*) FROM entity_fields WHERE entity_id=?1 AND trim(key)=?2",
      ctx.card_id, key);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->value_or(0) > static_cast<std::int64_t>(line_rows)) return true;
  if (key.empty() || text::char_count(key) > kMaxNameChars) return true;
  if (is_builtin_field(ctx.card_type, key, true)) return true;
  return card_field_in_trash(ctx.conn, ctx.card_id, key);
}

// The active draft's plans of the line's name, with each chapter's position
// in the draft's reading order remembered, so a plan whose chapter is gone
// by the time of the restore can fall back to its position.
std::expected<std::vector<Plan>, AppError> plans_of_line(EditContext& ctx, std::string_view key) {
  auto all = load_setting_plans(ctx.conn, ctx.draft_id);
  if (!all) return std::unexpected(std::move(all.error()));
  std::vector<Plan> plans;
  for (auto& p : *all)
    if (p.entity_id == ctx.card_id && p.key == key && !p.target_id) plans.push_back(std::move(p));
  if (std::none_of(plans.begin(), plans.end(), [](const Plan& p) { return p.chapter_id; }))
    return plans;
  auto order = ctx.chapters(ctx.conn, ctx.draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  for (auto& p : plans) {
    if (!p.chapter_id) continue;
    auto at = std::find(order->begin(), order->end(), *p.chapter_id);
    p.ordinal =
        at == order->end()
            ? std::nullopt
            : std::optional<std::uint32_t>(static_cast<std::uint32_t>(at - order->begin() + 1));
  }
  return plans;
}

std::expected<std::int64_t, AppError> remove_line(EditContext& ctx, const RemoveFieldLine& remove) {
  auto line = addressed_line(ctx.conn, ctx.draft_id, ctx.card_id, ctx.card_type, remove.key,
                             remove.occurrence);
  if (!line) return std::unexpected(std::move(line.error()));
  auto legacy = needs_legacy_name(ctx, remove.key, line->size());
  if (!legacy) return std::unexpected(std::move(legacy.error()));

  auto& records = *line;
  records.front().legacy_name = *legacy;
  // Plans belong to a name's first line only.
  std::vector<Plan> plans;
  if (remove.occurrence == 0) {
    auto found = plans_of_line(ctx, remove.key);
    if (!found) return std::unexpected(std::move(found.error()));
    plans = std::move(*found);
  }
  auto records_text = write_card_field_record(records);
  if (!records_text) return std::unexpected(std::move(records_text.error()));
  auto plans_text = write_plan_records(plans);
  if (!plans_text) return std::unexpected(std::move(plans_text.error()));

  if (auto r = db::execute(ctx.conn,
                           "INSERT INTO card_field_trash(entity_id,name,records,plans) "
                           "VALUES(?1,?2,?3,?4)",
                           ctx.card_id, remove.key, *records_text, *plans_text);
      !r)
    return std::unexpected(std::move(r.error()));
  auto archived = ctx.conn.last_insert_rowid();
  // The rows' relation-note affinities go with them by their foreign key.
  for (const auto& row : *line)
    if (auto r = db::execute(ctx.conn, "DELETE FROM entity_fields WHERE id=?1", row.id); !r)
      return std::unexpected(std::move(r.error()));
  for (const auto& p : plans)
    if (auto r = db::execute(ctx.conn, "DELETE FROM setting_plans WHERE id=?1", p.id); !r)
      return std::unexpected(std::move(r.error()));
  return archived;
}

// Puts an entry's records back under `name`: a record that was only a
// planned position on the novel's timeline becomes a plan again, every other
// one a row at its old sort, under its old id while that is free.
std::expected<void, AppError> restore_field_rows(EditContext& ctx, std::string_view name,
                                                 const std::vector<Record>& records) {
  bool any_row = false;
  for (const auto& rec : records) {
    if (!rec.from && rec.source_ordinal) {
      Plan plan;
      plan.entity_id = ctx.card_id;
      plan.key = std::string(name);
      plan.value = rec.value;
      plan.action = PlanAction::Set;
      // Past the column's range the insert's CHECK refuses it.
      plan.ordinal = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(*rec.source_ordinal, std::numeric_limits<std::uint32_t>::max()));
      plan.note = rec.note.value_or("");
      plan.color = rec.color;
      if (auto r = insert_setting_plan(ctx.conn, ctx.draft_id, plan); !r) return r;
      continue;
    }
    any_row = true;
    std::optional<std::int64_t> id;
    if (rec.id) {
      auto free = db::query_value<std::int64_t>(
          ctx.conn, "SELECT ?1 WHERE NOT EXISTS(SELECT 1 FROM entity_fields WHERE id=?1)", *rec.id);
      if (!free) return std::unexpected(std::move(free.error()));
      id = *free;
    }
    if (auto r = db::execute(
            ctx.conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,until_chapter,"
            "moved_unimplemented,timeline_color,timeline_note,from_dirad) VALUES(?1,?2,?3,?4,?5,"
            "(SELECT id FROM chapters WHERE id=?6),(SELECT id FROM chapters WHERE id=?7),"
            "?8,?9,?10,?11)",
            id, ctx.card_id, name, rec.value, rec.sort, rec.from, rec.until,
            static_cast<std::int64_t>(rec.moved), rec.color, rec.note, rec.source);
        !r)
      return r;
    if (rec.affinity)
      if (auto r =
              db::execute(ctx.conn,
                          "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) "
                          "VALUES(?1,?2,?3)",
                          ctx.conn.last_insert_rowid(), ctx.draft_id, affinity_word(*rec.affinity));
          !r)
        return r;
  }
  // A line whose every record went back as a plan would vanish from the
  // card; an empty row keeps it there.
  if (!records.empty() && !any_row)
    return db::execute(ctx.conn,
                       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(?1,?2,'',?3)",
                       ctx.card_id, name, records.front().sort);
  return {};
}

std::expected<void, AppError> restore_plans(EditContext& ctx, std::string_view name,
                                            std::vector<Plan> plans) {
  for (auto& plan : plans) {
    plan.key = std::string(name);
    plan.entity_id = ctx.card_id;
    if (plan.chapter_id) {
      auto kept = db::exists(ctx.conn, "SELECT 1 FROM chapters WHERE id=?1", *plan.chapter_id);
      if (!kept) return std::unexpected(std::move(kept.error()));
      // A chapter gone since falls back to the position it had; a plan
      // with neither is refused by the table's CHECK.
      if (*kept)
        plan.ordinal.reset();
      else
        plan.chapter_id.reset();
    }
    if (plan.id) {
      auto taken = db::exists(ctx.conn, "SELECT 1 FROM setting_plans WHERE id=?1", *plan.id);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) plan.id.reset();
    }
    if (auto r = insert_setting_plan(ctx.conn, ctx.draft_id, plan); !r) return r;
  }
  return {};
}

std::expected<void, AppError> restore_line(EditContext& ctx, const RestoreFieldLine& restore) {
  struct Entry {
    std::string name, records, plans;
  };
  auto entry = db::query_one(
      ctx.conn,
      "SELECT name,records,plans FROM card_field_trash WHERE id=?1 AND entity_id=?2 AND "
      "restored=0",
      [](const db::Statement& r) {
        return Entry{r.text(0), r.text(1), r.text(2)};
      },
      restore.id, ctx.card_id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!*entry) return std::unexpected(lore_error(kAlreadyRestored));
  auto records = parse_trash_records((*entry)->records);
  if (!records) return std::unexpected(std::move(records.error()));

  std::string name;
  if (!restore.name && !records->empty() && records->front().legacy_name) {
    name = (*entry)->name;
  } else {
    auto checked = check_field_name(ctx.conn, ctx.card_id, ctx.card_type,
                                    restore.name.value_or((*entry)->name), restore.id);
    if (!checked) return std::unexpected(std::move(checked.error()));
    name = std::move(*checked);
  }
  if (auto r = restore_field_rows(ctx, name, *records); !r) return r;
  auto plans = parse_trash_plans((*entry)->plans);
  if (!plans) return std::unexpected(std::move(plans.error()));
  if (auto r = restore_plans(ctx, name, std::move(*plans)); !r) return r;
  // The author's own entry goes; a copy the sync made from the novel stays,
  // marked restored, so the next sync does not put it back in the trash.
  if (auto r = db::execute(ctx.conn,
                           "UPDATE card_field_trash SET restored=1 WHERE id=?1 AND "
                           "origin_id IS NOT NULL",
                           restore.id);
      !r)
    return r;
  return db::execute(ctx.conn, "DELETE FROM card_field_trash WHERE id=?1 AND origin_id IS NULL",
                     restore.id);
}

}  // namespace

std::expected<std::string, AppError> check_field_name(db::Connection& conn, std::int64_t card_id,
                                                      std::string_view card_type,
                                                      std::string_view name,
                                                      std::optional<std::int64_t> excluded) {
  std::string trimmed(text::trim_white(name));
  auto chars = text::char_count(trimmed);
  if (chars < 1 || chars > kMaxNameChars) return std::unexpected(lore_error(kNameLength));
  // SQLite's trim strips spaces only; the name is already trimmed in full.
  auto held = db::exists(conn,
                         "SELECT 1 FROM entity_fields WHERE entity_id=?1 AND trim(key)=?2 "
                         "UNION ALL SELECT 1 FROM setting_plans WHERE entity_id=?1 AND key=?2",
                         card_id, trimmed);
  if (!held) return std::unexpected(std::move(held.error()));
  if (*held) return std::unexpected(lore_error(kNameTaken));
  const auto& defs = schema_fields(card_type);
  if (std::any_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return d.key == trimmed; }))
    return std::unexpected(lore_error(kNameTaken));
  auto trashed = db::exists(conn,
                            "SELECT 1 FROM card_field_trash WHERE entity_id=?1 AND name=?2 AND "
                            "restored=0 AND id IS NOT ?3",
                            card_id, trimmed, excluded);
  if (!trashed) return std::unexpected(std::move(trashed.error()));
  if (*trashed) return std::unexpected(lore_error(kNameInTrash));
  return trimmed;
}

std::expected<FieldEditResult, AppError> apply_card_field_edit(db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               std::int64_t card_id,
                                                               const FieldEdit& edit,
                                                               const DraftChapterIds& chapters) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto type = entity_type_of(conn, card_id, true);
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type) return std::unexpected(AppError::entity_not_found());
  EditContext ctx{conn, draft_id, card_id, std::move(**type), chapters};

  FieldEditResult result;
  std::expected<void, AppError> applied = std::visit(
      [&](const auto& e) -> std::expected<void, AppError> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, AddFieldLine>) {
          return add_line(ctx, e);
        } else if constexpr (std::is_same_v<E, RenameFieldLine>) {
          return rename_line(ctx, e);
        } else if constexpr (std::is_same_v<E, RemoveFieldLine>) {
          auto archived = remove_line(ctx, e);
          if (!archived) return std::unexpected(std::move(archived.error()));
          result.archived = *archived;
          return {};
        } else {
          return restore_line(ctx, e);
        }
      },
      edit);
  if (!applied) return std::unexpected(std::move(applied.error()));

  auto card = load_entity_card(conn, card_id, true);
  if (!card) return std::unexpected(std::move(card.error()));
  result.fields = std::move(card->fields);
  auto removed = load_removed_fields(conn, card_id);
  if (!removed) return std::unexpected(std::move(removed.error()));
  result.removed = std::move(*removed);
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return result;
}

void write_removed_fields(OrderedJson& out, const std::vector<RemovedField>& removed) {
  OrderedJson list = OrderedJson::array();
  for (const auto& r : removed) {
    OrderedJson o = OrderedJson::object();
    o["id"] = r.id;
    o["key"] = r.name;
    o["changes"] = r.dated_records;
    o["legacyName"] = r.legacy_name;
    list.push_back(std::move(o));
  }
  out["removed"] = std::move(list);
}

OrderedJson field_edit_json(const FieldEditResult& result) {
  OrderedJson out = OrderedJson::object();
  serialize_card_fields(out, "fields", result.fields);
  write_removed_fields(out, result.removed);
  out["archived"] = result.archived ? OrderedJson(*result.archived) : OrderedJson(nullptr);
  return out;
}

}  // namespace quillstead::lore
