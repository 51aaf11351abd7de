/*
 * Gathers the starts and ends of fields and links, and the setting plans, into one Item shape
 * through a single union query. The two listings share that query and its ordering and differ only
 * in the condition they add. The kind words tie the SQL, the enum and the JSON together, so a
 * change to one has to reach the others. Items also travel out as JSON and back in again, which
 * lets a returned list be compared with a fresh one. Clearing a moved mark is the only write here.
 */
#include "facts/setting_impact.h"

#include <array>

#include "json/fields.h"

namespace quillstead::facts {

namespace {

// The index of a word is the value of its ItemKind, and both directions of the conversion rely on
// it: "fieldEnd" at index 2 is ItemKind::FieldEnd. The same words appear as literals in the union
// query.
constexpr std::array<std::string_view, 5> kKindWords = {"field", "link", "fieldEnd", "linkEnd",
                                                        "plan"};

std::optional<ItemKind> kind_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kKindWords.size(); ++i)
    if (kKindWords[i] == word) return static_cast<ItemKind>(i);
  return std::nullopt;
}

// The word list in this text is written out by hand, so a new kind has to be added here as well as
// in kKindWords.
std::string unknown_variant_text(std::string_view word) {
  return "unknown variant `" + std::string(word) +
         "`, expected one of `field`, `link`, `fieldEnd`, `linkEnd`, `plan`";
}

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return json::unexpected_value_text(v, expected, false);
}

// The five sources share one column layout so that a single ORDER BY sorts
// them together; kind sorts as text ("field" < "fieldEnd" < "link" < ...).
constexpr std::string_view kItemUnion = R"sql(
SELECT kind, id, chapter_id, entity_id, name, key, value, moved FROM (
  SELECT 'field' AS kind, f.id AS id, f.from_chapter AS chapter_id, e.id AS entity_id,
         e.name AS name, f.key AS key, f.value AS value, f.moved_unimplemented AS moved
    FROM entity_fields f JOIN entities e ON e.id = f.entity_id
  UNION ALL
  SELECT 'link', l.id, l.from_chapter, e.id, e.name, l.field,
         t.name || CASE WHEN l.label != '' THEN ' · ' || l.label ELSE '' END,
         l.moved_unimplemented
    FROM entity_links l JOIN entities e ON e.id = l.entity_id JOIN entities t ON t.id = l.target_id
  UNION ALL
  SELECT 'fieldEnd', f.id, f.until_chapter, e.id, e.name, f.key, f.value, 0
    FROM entity_fields f JOIN entities e ON e.id = f.entity_id
  UNION ALL
  SELECT 'linkEnd', l.id, l.until_chapter, e.id, e.name, l.field,
         t.name || CASE WHEN l.label != '' THEN ' · ' || l.label ELSE '' END, 0
    FROM entity_links l JOIN entities e ON e.id = l.entity_id JOIN entities t ON t.id = l.target_id
  UNION ALL
  SELECT 'plan', p.id, p.chapter_id, e.id, e.name, p.key,
         CASE WHEN p.action = 'end' THEN '结束 ' ELSE '' END || COALESCE(t.name || ' ', '') || p.value,
         0
    FROM setting_plans p JOIN entities e ON e.id = p.entity_id LEFT JOIN entities t ON t.id = p.target_id
)
)sql";
// The row id comes last to settle ties within one kind, so equal data gives an equal list.
// Chapters sort by id here, not by reading order.
constexpr std::string_view kItemOrder = " ORDER BY chapter_id, entity_id, kind, id";

// The condition filters the outer SELECT, so it can use only the union's column names. It is
// pasted in as SQL text; values belong in numbered parameters such as ?1.
std::string item_query(std::string_view condition) {
  std::string sql(kItemUnion);
  sql.append("WHERE ").append(condition).append(kItemOrder);
  return sql;
}

template <class... Args>
std::expected<std::vector<Item>, AppError> query_items(db::Connection& conn, const std::string& sql,
                                                       const Args&... args) {
  return db::query_all(conn, sql, read_setting_item, args...);
}

}  // namespace

std::string_view item_kind_word(ItemKind kind) {
  return kKindWords[static_cast<std::size_t>(kind)];
}

std::expected<ItemKind, std::string> read_item_kind(const nlohmann::json& value) {
  if (value.is_string()) {
    auto word = value.get<std::string>();
    if (auto kind = kind_from_word(word)) return *kind;
    return std::unexpected(unknown_variant_text(word));
  }
  // {"link":null} reads as Link, while {"link":1} falls through to the type error below. The size
  // is tested first, so begin() is never dereferenced on an empty object.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    if (auto kind = kind_from_word(value.begin().key())) return *kind;
    return std::unexpected(unknown_variant_text(value.begin().key()));
  }
  return std::unexpected(invalid_type(value, "enum ItemKind"));
}

bool is_relation_key(std::string_view key) { return key == "关系" || key == "角色关系"; }

// A field or a plan under the same key does not count, since only link rows carry a target card.
bool is_relation_link(const Item& item) {
  return (item.kind == ItemKind::Link || item.kind == ItemKind::LinkEnd) &&
         is_relation_key(item.key);
}

Item read_setting_item(const db::Statement& row) {
  Item item;
  // Any word but the four field and link kinds reads as a plan.
  item.kind = kind_from_word(row.text(0)).value_or(ItemKind::Plan);
  item.id = row.int64(1);
  item.chapter_id = row.int64(2);
  item.entity_id = row.int64(3);
  item.name = row.text(4);
  item.key = row.text(5);
  item.value = row.text(6);
  item.moved = row.int64(7) != 0;
  return item;
}

std::expected<std::vector<Item>, AppError> setting_items_at_chapters(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids) {
  // All the ids travel as one JSON array, for example [3,7], so the statement keeps a single
  // parameter however many there are. An empty span becomes [] and matches nothing. A fact with no
  // chapter on that side has a NULL chapter_id, which IN never matches, so open starts and ends
  // stay out.
  static const std::string sql = item_query("chapter_id IN (SELECT value FROM json_each(?1))");
  return query_items(
      conn, sql,
      nlohmann::json(std::vector<std::int64_t>(chapter_ids.begin(), chapter_ids.end())).dump());
}

std::expected<std::vector<Item>, AppError> moved_setting_items(db::Connection& conn,
                                                               std::int64_t draft_id) {
  // The union gives ends and plans a constant 0 for moved, so this condition leaves only the
  // starts of fields and links.
  static const std::string sql = item_query(
      "moved=1 AND chapter_id IN (SELECT id FROM live_chapters WHERE draft_id=?1) AND "
      "entity_id IN (SELECT id FROM entities WHERE deleted_at IS NULL)");
  return query_items(conn, sql, draft_id);
}

std::expected<void, AppError> mark_setting_implemented(db::Connection& conn, ItemKind kind,
                                                       std::int64_t id, std::int64_t chapter_id) {
  // Ends and plans have no moved mark of their own, so they are refused before the database is
  // touched.
  if (kind != ItemKind::Field && kind != ItemKind::Link)
    return std::unexpected(AppError::invalid_order());
  // SQLite counts a matched row as changed even when the mark was already 0, so repeating the call
  // succeeds. Zero changes therefore means that no row has both this id and this starting chapter.
  auto done =
      db::execute(conn,
                  kind == ItemKind::Field ? "UPDATE entity_fields SET moved_unimplemented=0 "
                                            "WHERE id=?1 AND from_chapter=?2"
                                          : "UPDATE entity_links SET moved_unimplemented=0 "
                                            "WHERE id=?1 AND from_chapter=?2",
                  id, chapter_id);
  if (!done) return done;
  // The page showed a fact that has been moved or removed since.
  if (conn.changes() == 0)
    return std::unexpected(AppError::lore("这项内容已经改动，请重新打开后再试"));
  return {};
}

nlohmann::ordered_json item_json(const Item& item) {
  nlohmann::ordered_json j;
  j["kind"] = item_kind_word(item.kind);
  j["id"] = item.id;
  j["chapterId"] = item.chapter_id;
  j["entityId"] = item.entity_id;
  j["name"] = item.name;
  j["key"] = item.key;
  j["value"] = item.value;
  j["moved"] = item.moved;
  return j;
}

nlohmann::ordered_json write_setting_items(const std::vector<Item>& items) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(item_json(item));
  return out;
}

std::expected<Item, std::string> read_item(const nlohmann::json& value) {
  // An id out of range is a wrong type here, as for any other non-i64.
  const auto id = [](const nlohmann::json& v) -> std::expected<std::int64_t, std::string> {
    if (auto n = json::strict_integer<std::int64_t>(v)) return *n;
    return std::unexpected(invalid_type(v, "i64"));
  };
  // The order of these entries is the order in which the array form is read, so it must stay the
  // same as the member order in item_json.
  static const json::Field<Item> kFields[] = {
      json::field_with<&Item::kind>("kind", read_item_kind),
      json::field_with<&Item::id>("id", id),
      json::field_with<&Item::chapter_id>("chapterId", id),
      json::field_with<&Item::entity_id>("entityId", id),
      json::field<&Item::name>("name"),
      json::field<&Item::key>("key"),
      json::field<&Item::value>("value"),
      json::field<&Item::moved>("moved"),
  };
  return json::read_record<Item>(value, "struct Item", kFields,
                                 {.closed = false, .sequence = true});
}

}  // namespace quillstead::facts
