// A card's new state as a save sends it, and the strict readers of its
// records. Each record is an object (unknown members ignored) or an array of
// its member values in declaration order, members with a default left off
// the end. Integers are signed 64-bit: a fraction, an exponent or a number
// out of range is refused, and so is null wherever a member is not optional.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "lore/biography.h"
#include "lore/card_reader.h"
#include "lore/card_rows.h"

namespace quillstead::lore {

struct EntityLink {
  std::optional<std::int64_t> id;  // the stored row it stands for; none when just added
  bool moved = false;
  std::string field;
  std::int64_t target_id = 0;
  std::string label;
  std::optional<RelationBasis> relation_basis;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  friend bool operator==(const EntityLink&, const EntityLink&) = default;
};

struct EntityInput {
  std::optional<Biography> biography;  // none: the stored one stays
  std::string name;
  std::string notes;
  std::vector<std::string> aliases;
  std::vector<std::string> excludes;
  std::vector<EntityField> fields;
  std::vector<EntityLink> links;
  // The links as the caller last received them; none when it sent none.
  std::optional<std::vector<EntityLink>> seen_links;
};

// Each answers the record or the reader's complaint, which the command
// reports as an argument error.
std::expected<std::optional<RelationBasis>, std::string> parse_relation_basis(
    const json::Json& value);
std::expected<EntityField, std::string> parse_entity_field(const json::Json& value);
std::expected<std::vector<EntityField>, std::string> parse_entity_fields(const json::Json& value);
std::expected<EntityLink, std::string> parse_entity_link(const json::Json& value);
std::expected<std::vector<EntityLink>, std::string> parse_entity_links(const json::Json& value);
std::expected<EntityInput, std::string> parse_entity_input(const json::Json& value);

}  // namespace quillstead::lore
