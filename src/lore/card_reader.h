// One live card read whole, and its JSON form: the one writer every answer
// that carries a card uses. Soft-deleted cards answer no read; links to and
// from soft-deleted cards are left out, and a soft-deleted parent reads as
// none, so that a restore brings them all back without a write.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/biography.h"
#include "relations/words.h"

namespace quillstead::lore {

using relations::RelationBasis;

// "stated" and "inferred"; any other stored text counts as none.
std::optional<RelationBasis> relation_basis_from_sql(const std::optional<std::string>& text);
std::string_view relation_basis_text(RelationBasis basis);

struct CardFieldEntry {
  std::string key;
  std::string value;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  std::string from_title;  // "" unless the from-chapter is live
  friend bool operator==(const CardFieldEntry&, const CardFieldEntry&) = default;
};

struct CardLinkEntry {
  std::optional<std::int64_t> id;  // unset only for links not yet saved
  bool moved = false;
  std::string field;
  std::int64_t target_id = 0;
  std::string label;
  std::optional<RelationBasis> relation_basis;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  std::string from_title;
  friend bool operator==(const CardLinkEntry&, const CardLinkEntry&) = default;
};

struct CardBacklink {
  std::int64_t source_id = 0;
  std::string source_name;
  std::string source_type;
  std::string field;
  std::string label;
  std::optional<RelationBasis> relation_basis;
  std::string from_title;
  friend bool operator==(const CardBacklink&, const CardBacklink&) = default;
};

struct EntityCard {
  std::optional<BiographyLayout> biography_layout;  // a person read in full
  std::optional<Biography> biography;
  std::int64_t id = 0;
  std::string type;
  std::string name;
  std::string notes;  // "" unless read in full
  std::string source;
  std::vector<std::string> aliases;       // rowid order
  std::vector<std::string> excludes;      // rowid order
  std::vector<CardFieldEntry> fields;     // sort, then id
  std::optional<std::int64_t> parent_id;  // only while the parent is live
  std::vector<CardLinkEntry> links;       // to live targets; sort, then id
  std::vector<CardBacklink> backlinks;    // from live cards; link id
  friend bool operator==(const EntityCard&, const EntityCard&) = default;
};

// The live card `entity_id`; EntityNotFound when there is none. In full it
// carries the notes, the biography and, for a person, the book's layout.
// Only reads.
std::expected<EntityCard, AppError> load_entity_card(db::Connection& conn, std::int64_t entity_id,
                                                     bool full);

// The card JSON object, members in their fixed order.
json::OrderedJson serialize_entity_card(const EntityCard& card);
// Sets member `name` of `out` to the array of field objects.
void serialize_card_fields(json::OrderedJson& out, std::string_view name,
                           const std::vector<CardFieldEntry>& fields);
std::string entity_card_json(const EntityCard& card);

}  // namespace quillstead::lore
