/*
 * Turns biographies and the book-wide layout into JSON text and back, and moves that text in and
 * out of the database. Reading goes in layers: the text is parsed strictly, the value reader fills
 * a struct or gives a problem text, and the load functions replace that problem with a fixed
 * AppError or a notice. Built-in texts sit in an array by their index in kBiographyKeys and the
 * rest in the `extra` map, so lookups by key first ask biography_field_id which side to use.
 * Nothing here opens a transaction.
 */
#include "lore/biography.h"

#include <algorithm>
#include <filesystem>

#include "json/fields.h"
#include "json/parse.h"

namespace quillstead::lore {

namespace {

// The order must match the enumerators of BiographySection, because both conversions cast between
// index and enum: index 2 is "action" and Action.
constexpr std::array<std::string_view, 4> kSectionTexts = {"external", "internal", "action",
                                                           "change"};

// Reads into a local map first, so `out.extra` is replaced only when the whole value reads. An
// empty result means success, a string is the problem.
std::optional<std::string> read_extra(const json::Json& v, Biography& out) {
  std::map<std::string, std::string> extra;
  if (auto problem = json::Kind<std::map<std::string, std::string>>::read(v, extra)) return problem;
  out.extra = std::move(extra);
  return std::nullopt;
}

}  // namespace

std::expected<Biography, std::string> deserialize_biography(const json::Json& value) {
  // Sixteen texts plus "extra" make 17, the number also written out in the error message below.
  constexpr std::size_t kFields = kBiographyKeys.size() + 1;
  Biography out;
  if (value.is_array()) {
    if (value.size() > kFields)
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct Biography with at most 17 elements");
    // Indexes 0 to 15 go to the texts and index 16 to `extra`. A shorter array leaves the rest
    // empty: three values fill fullName, identity and personality.
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto problem = i < kBiographyKeys.size()
                         ? json::Kind<std::string>::read(value[i], out.texts[i])
                         : read_extra(value[i], out);
      if (problem) return std::unexpected(std::move(*problem));
    }
    return out;
  }
  if (!value.is_object())
    return std::unexpected(json::unexpected_value_text(value, "struct Biography", false));
  for (std::size_t i = 0; i < kBiographyKeys.size(); ++i) {
    auto it = value.find(kBiographyKeys[i]);
    if (it == value.end()) continue;
    if (auto problem = json::Kind<std::string>::read(*it, out.texts[i]))
      return std::unexpected(std::move(*problem));
  }
  if (auto it = value.find("extra"); it != value.end())
    if (auto problem = read_extra(*it, out)) return std::unexpected(std::move(*problem));
  return out;
}

std::expected<Biography, std::string> deserialize_biography(std::string_view text) {
  auto parsed = json::parse_strict_last_wins_in(text, "extra");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return deserialize_biography(*parsed);
}

std::optional<std::size_t> biography_field_id(std::string_view key) {
  // "extra" is not among kBiographyKeys, so it is answered before the search. Its id is one past
  // the last text, which is why callers compare the id with the size before indexing `texts`.
  if (key == "extra") return kBiographyKeys.size();
  const auto at = std::find(kBiographyKeys.begin(), kBiographyKeys.end(), key);
  if (at == kBiographyKeys.end()) return std::nullopt;
  return static_cast<std::size_t>(at - kBiographyKeys.begin());
}

std::string_view biography_field(const Biography& biography, std::string_view key) {
  // The key "extra" yields 16, fails the bound and goes on to the map, where it counts as an
  // ordinary custom key.
  if (auto id = biography_field_id(key); id && *id < kBiographyKeys.size())
    return biography.texts[*id];
  const auto own = biography.extra.find(std::string(key));
  // The view points into `biography`, so it must not be used after that text changes or the object
  // is gone.
  return own == biography.extra.end() ? std::string_view() : std::string_view(own->second);
}

std::string& biography_field_mut(Biography& biography, std::string_view key) {
  if (auto id = biography_field_id(key); id && *id < kBiographyKeys.size())
    return biography.texts[*id];
  // Looking up a missing key here inserts it, and serialize_biography would then write an "extra"
  // member. Use biography_field when the text is only read.
  return biography.extra[std::string(key)];
}

json::OrderedJson serialize_biography(const Biography& biography) {
  json::OrderedJson out = json::OrderedJson::object();
  for (std::size_t i = 0; i < kBiographyKeys.size(); ++i)
    out[std::string(kBiographyKeys[i])] = biography.texts[i];
  if (!biography.extra.empty()) {
    json::OrderedJson extra = json::OrderedJson::object();
    for (const auto& [k, v] : biography.extra) extra[k] = v;
    out["extra"] = std::move(extra);
  }
  return out;
}

std::expected<std::string, AppError> biography_text(const Biography& biography) {
  try {
    // The -1 keeps the text on one line and `false` leaves non-ASCII characters unescaped. The
    // strict handler throws on invalid UTF-8, which the catch turns into an error value, so no
    // exception reaches the callers.
    return serialize_biography(biography).dump(-1, ' ', false, json::Json::error_handler_t::strict);
  } catch (const json::OrderedJson::exception&) {
    return std::unexpected(AppError::script("无法保存人物小传"));
  }
}

std::expected<void, AppError> save_biography(db::Connection& conn, std::int64_t entity_id,
                                             const Biography& biography) {
  auto text = biography_text(biography);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto r =
          db::execute(conn, "UPDATE entities SET biography_json=?2 WHERE id=?1 AND type='person'",
                      entity_id, *text);
      !r)
    return r;
  // SQLite counts a matched row even when the new text equals the old one, so saving an unchanged
  // biography still succeeds. Zero means that no person row has this id.
  if (conn.changes() > 0) return {};
  // The update alone cannot tell a missing card from one of another type, so a second query
  // separates the two errors.
  auto card = db::exists(conn, "SELECT 1 FROM entities WHERE id=?1", entity_id);
  if (!card) return std::unexpected(std::move(card.error()));
  if (!*card) return std::unexpected(AppError::entity_not_found());
  return std::unexpected(AppError::lore("只有人物卡才有人物小传"));
}

std::expected<std::optional<Biography>, AppError> load_biography(db::Connection& conn,
                                                                 std::int64_t entity_id) {
  // Two layers of optional: the outer one is empty when there is no such row, the inner one when
  // the column is NULL. Only the first is an error.
  auto stored = db::query_value<std::optional<std::string>>(
      conn, "SELECT biography_json FROM entities WHERE id=?1", entity_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(AppError::entity_not_found());
  if (!**stored) return std::optional<Biography>{};
  // The explicit string_view selects the overload that parses text, since a plain string could
  // also convert to a JSON value.
  auto bio = deserialize_biography(std::string_view(***stored));
  if (!bio) return std::unexpected(AppError::script("无法读取人物小传"));
  return std::optional<Biography>(std::move(*bio));
}

std::expected<std::vector<PersonBiography>, AppError> load_person_biographies(
    db::Connection& conn, std::vector<std::string>* notices) {
  std::vector<PersonBiography> out;
  auto walked = db::for_each_row(
      conn,
      "SELECT name,biography_json FROM entities WHERE type='person' AND deleted_at IS NULL "
      "AND biography_json IS NOT NULL ORDER BY id",
      [&](const db::Statement& row) {
        auto name = row.get<std::string>(0);
        auto bio = deserialize_biography(std::string_view(row.get<std::string>(1)));
        // A text that does not read does not stop the walk, so the function fails only when the
        // query itself does.
        if (bio)
          out.push_back({std::move(name), std::move(*bio)});
        else if (notices)
          notices->push_back("人物卡「" + name + "」的小传无法读取，已跳过");
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

std::string_view biography_section_word(BiographySection section) {
  // Indexes without a bounds check, so `section` must be one of the four enumerators.
  return kSectionTexts[static_cast<std::size_t>(section)];
}

std::expected<BiographySection, std::string> biography_section_from_json(const json::Json& value) {
  auto at = json::read_word(value, kSectionTexts, "enum BiographySection");
  if (!at) return std::unexpected(std::move(at.error()));
  return static_cast<BiographySection>(*at);
}

std::expected<std::vector<CustomItem>, std::string> custom_items_from_json(
    const json::Json& value) {
  static const json::Field<CustomItem> kFields[] = {
      json::field<&CustomItem::key>("key"),
      json::field_with<&CustomItem::section>("section", biography_section_from_json),
      json::field<&CustomItem::label>("label"),
  };
  return json::read_records<CustomItem>(value, "struct CustomItem", kFields,
                                        {.closed = false, .sequence = true});
}

std::expected<BiographyLayout, std::string> biography_layout_from_json(const json::Json& value) {
  // Both fields have defaults, so even an empty array is a layout.
  if (value.is_array() && value.empty()) return BiographyLayout{};
  static const json::Field<BiographyLayout> kFields[] = {
      json::optional_field<&BiographyLayout::hidden>("hidden"),
      [] {
        // The field is made by hand because it needs both its own reader and `required` cleared.
        // Without the latter, an object that has no "custom" would be refused.
        auto f = json::field_with<&BiographyLayout::custom>("custom", custom_items_from_json);
        f.required = false;
        return f;
      }(),
  };
  // With a minimum of one value, [["fear"]] reads as `hidden` holding "fear" and no custom items.
  return json::read_record<BiographyLayout>(value, "struct BiographyLayout", kFields,
                                            {.closed = false, .sequence = true, .min_sequence = 1});
}

std::expected<BiographyLayout, std::string> deserialize_biography_layout(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return biography_layout_from_json(*parsed);
}

json::OrderedJson write_biography_layout(const BiographyLayout& layout) {
  json::OrderedJson custom = json::OrderedJson::array();
  for (const auto& c : layout.custom)
    custom.push_back(
        {{"key", c.key}, {"section", biography_section_word(c.section)}, {"label", c.label}});
  json::OrderedJson out = json::OrderedJson::object();
  out["hidden"] = layout.hidden;
  out["custom"] = std::move(custom);
  return out;
}

std::expected<BiographyLayout, AppError> load_biography_layout(db::Connection& conn) {
  // The layout is a single row with id 1. A missing row and a text that does not read give the
  // same error.
  auto stored = db::query_text(conn, "SELECT layout FROM biography_layout WHERE id=1");
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(AppError::lore("无法读取全书小传条目"));
  auto layout = deserialize_biography_layout(**stored);
  if (!layout) return std::unexpected(AppError::lore("无法读取全书小传条目"));
  return std::move(*layout);
}

std::expected<BiographyLayout, AppError> load_biography_catalog(db::Connection& conn) {
  // The temp table marks a connection that works on a companion draft, whose layout has to come
  // from the book it names.
  auto has_catalog = db::exists(
      conn, "SELECT 1 FROM temp.sqlite_master WHERE type='table' AND name='biography_catalog'");
  if (!has_catalog) return std::unexpected(std::move(has_catalog.error()));
  if (!*has_catalog) return load_biography_layout(conn);
  auto path = db::query_text(conn, "SELECT path FROM temp.biography_catalog");
  if (!path) return std::unexpected(std::move(path.error()));
  if (!*path) return std::unexpected(AppError::database("biography_catalog holds no book"));
  // A second, read-only connection sees what is committed in the book file, and it closes on
  // return. The layout owns its strings, so it outlives the connection.
  auto book = db::Connection::open(std::filesystem::path(**path), db::Connection::Mode::ReadOnly);
  if (!book) return std::unexpected(std::move(book.error()));
  // A writer on the main book may hold it for a moment.
  book->set_busy_timeout(db::default_busy_timeout_ms());
  return load_biography_layout(*book);
}

}  // namespace quillstead::lore
