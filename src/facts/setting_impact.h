// The dated settings that rest on chapters: card fields and links that start
// or end in a chapter, and setting plans placed in one. Chapter deletion lists
// them before it acts and compares the author's decision against the same
// list member by member, so the list must come out identical as long as the
// book has not changed in between.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::facts {

// Declaration order is the order of the words in the JSON reader's message.
enum class ItemKind { Field, Link, FieldEnd, LinkEnd, Plan };

std::string_view item_kind_word(ItemKind kind);
// The word, or an object whose single key is the word and whose value is
// null; anything else is a reading error naming the five words.
std::expected<ItemKind, std::string> read_item_kind(const nlohmann::json& value);

struct Item {
  ItemKind kind = ItemKind::Field;
  std::int64_t id = 0;          // row id in the kind's table
  std::int64_t chapter_id = 0;  // the value of the kind's chapter column
  std::int64_t entity_id = 0;
  std::string name;    // the card's name
  std::string key;     // field key, link field or plan key
  std::string value;   // display value
  bool moved = false;  // moved_unimplemented of a start; false for the other kinds
  friend bool operator==(const Item&, const Item&) = default;
};

// A card link whose field names a relation between people. Such a link keeps
// its row through a chapter deletion and only loses or moves the date.
bool is_relation_key(std::string_view key);
bool is_relation_link(const Item& item);

// One row of the item query: kind, id, chapter_id, entity_id, name, key,
// value, moved; a kind word other than the four of fields and links reads
// as a plan.
Item read_setting_item(const db::Statement& row);

// Every item whose chapter column is one of `chapter_ids`, ordered by
// chapter, card, kind word, id. Deleted cards and chapters of any draft are
// listed as stored. Reads only.
std::expected<std::vector<Item>, AppError> setting_items_at_chapters(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids);
// The name the chapter deletion knows it by.
inline std::expected<std::vector<Item>, AppError> list_chapter_setting_impact(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids) {
  return setting_items_at_chapters(conn, chapter_ids);
}

// The fields and links still marked as moved into a live chapter of the
// draft, on live cards, in the same order. Reads only.
std::expected<std::vector<Item>, AppError> moved_setting_items(db::Connection& conn,
                                                               std::int64_t draft_id);

// Clears the moved mark of the field or link `id` while it still starts in
// `chapter_id`. The other kinds are InvalidOrder; a row that no longer
// starts there is the stale-edit text. One statement.
std::expected<void, AppError> mark_setting_implemented(db::Connection& conn, ItemKind kind,
                                                       std::int64_t id, std::int64_t chapter_id);

// {"kind","id","chapterId","entityId","name","key","value","moved"}.
nlohmann::ordered_json item_json(const Item& item);
nlohmann::ordered_json write_setting_items(const std::vector<Item>& items);

// An item sent back by the front end: an object with the members above
// (other keys ignored) or an array of the eight values in that order.
std::expected<Item, std::string> read_item(const nlohmann::json& value);

}  // namespace quillstead::facts
