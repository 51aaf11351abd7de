// A person's biography texts and the book-wide layout of its items: the
// stored forms, their strict readers and their JSON writers, item access by
// key, and the reads and the save of a card's biography. Editing the layout
// builds on these.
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
// A plan person's object reads the same way, its "name" being unknown here.
std::expected<Biography, std::string> deserialize_biography(const json::Json& value);
// The stored text: one value and only white space around it; a key repeated
// inside "extra" keeps its last text, any other repeated key is refused.
std::expected<Biography, std::string> deserialize_biography(std::string_view text);
// The sixteen texts always, then "extra" only when it has an entry.
json::OrderedJson serialize_biography(const Biography& biography);

// 0 to 15 for the built-in texts, 16 for "extra", none for any other key.
std::optional<std::size_t> biography_field_id(std::string_view key);
// A built-in key's text, else the "extra" entry of that key, else empty.
std::string_view biography_field(const Biography& biography, std::string_view key);
// The same item for change; a missing "extra" entry is added empty.
std::string& biography_field_mut(Biography& biography, std::string_view key);

// NULL gives none; a stored text that does not read is Script "无法读取人物小传".
std::expected<std::optional<Biography>, AppError> load_biography(db::Connection& conn,
                                                                 std::int64_t entity_id);
// The stored text: compact, UTF-8, only the escapes JSON requires. Script
// "无法保存人物小传" when a text is not valid UTF-8.
std::expected<std::string, AppError> biography_text(const Biography& biography);
// Writes the stored text on a person's row. A card that is not there is
// EntityNotFound and one of another type Lore "只有人物卡才有人物小传": a save
// that changed nothing never answers as done.
std::expected<void, AppError> save_biography(db::Connection& conn, std::int64_t entity_id,
                                             const Biography& biography);

struct PersonBiography {
  std::string name;
  Biography biography;
  friend bool operator==(const PersonBiography&, const PersonBiography&) = default;
};
// Every live person card with a stored biography, by card id. A card whose
// stored text does not read is left out (the text stays as it is) and, when
// `notices` is given, named there, so that one broken card does not stop
// every plan of the book from reading.
std::expected<std::vector<PersonBiography>, AppError> load_person_biographies(
    db::Connection& conn, std::vector<std::string>* notices = nullptr);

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

// "external", "internal", "action", "change".
std::string_view biography_section_word(BiographySection section);
// The word as a string, or an object whose only key is the word with null.
std::expected<BiographySection, std::string> biography_section_from_json(const json::Json& value);
// An array of items, each an object of "key", "section", "label" (other keys
// ignored) or an array of exactly those three values.
std::expected<std::vector<CustomItem>, std::string> custom_items_from_json(const json::Json& value);
// An object (absent members empty, other members ignored) or an array of
// "hidden" then "custom", either left off; the problem text otherwise.
std::expected<BiographyLayout, std::string> biography_layout_from_json(const json::Json& value);
// The stored text: one value, only white space around it, no repeated key.
std::expected<BiographyLayout, std::string> deserialize_biography_layout(std::string_view text);
// "hidden" then "custom", both always; each item "key", "section", "label".
json::OrderedJson write_biography_layout(const BiographyLayout& layout);
// The layout of the file the connection is on; Lore "无法读取全书小传条目"
// when its text does not read.
std::expected<BiographyLayout, AppError> load_biography_layout(db::Connection& conn);
// The book's layout: through temp.biography_catalog when the connection is a
// companion draft's, else the connection's own.
std::expected<BiographyLayout, AppError> load_biography_catalog(db::Connection& conn);

}  // namespace quillstead::lore
