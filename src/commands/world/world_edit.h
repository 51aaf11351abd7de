// The `edit` argument of world_save: the revision and stamps the page last
// read, the complete new document and draft, the cards the save creates,
// removes again (undo) or brings back (redo), and a new base picture. Read
// by the shell's argument reading, so its refusals are the shell's texts
// ("struct Edit", "struct NewCard", "struct Image").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/args.h"
#include "json/value.h"

namespace quillstead::world {

struct NewCard {
  std::int64_t id = 0;
  std::string type;
  std::string name;
};

struct Image {
  std::string id;
  std::string data;  // a PNG data URL
};

struct Edit {
  std::uint64_t revision = 0;
  std::string stamp;
  std::string draft_stamp;
  json::Json world;  // null: back to choosing a map
  json::Json sim;    // null: no draft
  std::vector<NewCard> create;
  std::vector<NewCard> remove;
  std::vector<NewCard> restore;
  std::optional<Image> image;
};

// Object or array forms. Edit refuses keys it does not declare; NewCard and
// Image ignore them.
std::expected<NewCard, std::string> read_new_card(const json::Json& value);
std::expected<Image, std::string> read_image(const json::Json& value);
std::expected<Edit, std::string> read_edit(const json::Json& value);
// A list of NewCard; an absent list is left to the record's field.
std::expected<std::vector<NewCard>, std::string> read_new_cards(const json::Json& value);

}  // namespace quillstead::world

namespace quillstead::json {

template <>
struct Kind<world::Edit> {
  static constexpr std::string_view expected = "struct Edit";
  static std::optional<std::string> read(const Json& v, world::Edit& out) {
    auto edit = world::read_edit(v);
    if (!edit) return std::move(edit.error());
    out = std::move(*edit);
    return std::nullopt;
  }
};

}  // namespace quillstead::json
