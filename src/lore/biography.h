// A person's biography texts and the book-wide layout of its items, as far
// as reading a card needs them: the stored forms, their strict readers and
// their JSON writers. Editing the layout and saving a biography build on
// these.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::lore {

// The sixteen built-in items in their fixed order.
inline constexpr std::array<std::string_view, 16> kBiographyKeys = {
    "fullName", "identity",   "personality", "appearance", "relationships", "mannerism",
    "belief",   "desire",     "fear",        "flaw",       "secret",        "contrast",
    "goal",     "motivation", "resources",   "arc"};

struct Biography {
  std::array<std::string, 16> texts;         // in kBiographyKeys order
  std::map<std::string, std::string> extra;  // custom item key → text, byte order
  friend bool operator==(const Biography&, const Biography&) = default;
};

// An object (absent members empty, unknown ones ignored, null refused) or an
// array of up to seventeen values in member order; the problem text otherwise.
std::expected<Biography, std::string> deserialize_biography(const json::Json& value);
// The sixteen texts always, then "extra" only when it has an entry.
json::OrderedJson serialize_biography(const Biography& biography);
// NULL gives none; a stored text that does not read is Script "无法读取人物小传".
std::expected<std::optional<Biography>, AppError> load_biography(db::Connection& conn,
                                                                 std::int64_t entity_id);
// The stored text: compact, UTF-8, only the escapes JSON requires. Script
// "无法保存人物小传" when a text is not valid UTF-8.
std::expected<std::string, AppError> biography_text(const Biography& biography);
// Writes the stored text on a person's row; any other card's row stays.
std::expected<void, AppError> save_biography(db::Connection& conn, std::int64_t entity_id,
                                             const Biography& biography);

enum class BiographySection { External, Internal, Action, Change };

struct CustomItem {
  std::string key;
  BiographySection section = BiographySection::External;
  std::string label;
  friend bool operator==(const CustomItem&, const CustomItem&) = default;
};

struct BiographyLayout {
  std::vector<std::string> hidden;  // in the order they were hidden
  std::vector<CustomItem> custom;   // in the order they were added
  friend bool operator==(const BiographyLayout&, const BiographyLayout&) = default;
};

// Absent members are empty, other members ignored; the problem text otherwise.
// (A repeated member is refused by the strict parse of the stored text.)
std::expected<BiographyLayout, std::string> parse_biography_layout(const json::Json& value);
json::OrderedJson write_biography_layout(const BiographyLayout& layout);
// The layout of the file the connection is on; Lore "无法读取全书小传条目"
// when its text does not read.
std::expected<BiographyLayout, AppError> load_biography_layout(db::Connection& conn);
// The book's layout: through temp.biography_catalog when the connection is a
// companion draft's, else the connection's own.
std::expected<BiographyLayout, AppError> load_biography_catalog(db::Connection& conn);

}  // namespace quillstead::lore
