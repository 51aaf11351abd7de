#include "lore/field_edits.h"

#include <algorithm>
#include <limits>
#include <map>

#include "lore/card_types.h"
#include "lore/entity_schema.h"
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

// One stored row of a line, with what a trash record keeps of it.
struct LineRow {
  std::int64_t id = 0;
  std::string value;
  std::int64_t sort = 0;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  bool moved = false;
  std::optional<std::string> color;
  std::optional<std::string> note;
  std::optional<std::int64_t> source;
  std::optional<std::string> affinity;  // for the active draft
};

// The rows of line (key, occurrence): walking the key's rows in field order,
// the n-th row at each from-chapter belongs to line n. Rows of the empty key
// all count as having no from-chapter. A line without rows is one the page
// saw before someone else changed the card.
std::expected<std::vector<LineRow>, AppError> load_line(db::Connection& conn, std::int64_t draft_id,
                                                        std::int64_t card_id, std::string_view key,
                                                        std::uint64_t occurrence) {
  std::vector<LineRow> line;
  std::map<std::optional<std::int64_t>, std::uint64_t> seen;
  auto walked = db::for_each_row(
      conn,
      "SELECT f.id, value, sort, from_chapter, until_chapter, moved_unimplemented, "
      "timeline_color, timeline_note, from_dirad, a.affinity FROM entity_fields f "
      "LEFT JOIN relation_note_affinities a ON a.field_id=f.id AND a.draft_id=?3 "
      "WHERE entity_id=?1 AND trim(f.key)=?2 ORDER BY sort, f.id",
      [&](const db::Statement& r) {
        LineRow row{r.int64(0),          r.text(1),         r.int64(2),         r.optional_int64(3),
                    r.optional_int64(4), r.int64(5) != 0,   r.optional_text(6), r.optional_text(7),
                    r.optional_int64(8), r.optional_text(9)};
        auto& count = seen[key.empty() ? std::nullopt : row.from_chapter];
        if (count++ == occurrence) line.push_back(std::move(row));
      },
      card_id, key, draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (line.empty()) return std::unexpected(lore_error(kLineChanged));
  return line;
}

// The first steps of a rename and a remove: the first line of a built-in
// text field keeps its name, and the line must still be there.
std::expected<std::vector<LineRow>, AppError> addressed_line(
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
