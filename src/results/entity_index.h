// The name, field and link index of a book's live cards that AI results are
// matched against, and the small card routines the confirmation shares with
// the card commands. The index is read once per call and never updated, so a
// confirmation or a change collection asks the database no per-name question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "lore/candidates.h"
#include "lore/card_reader.h"

namespace quillstead::ai::results {

struct IndexedCard {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  friend bool operator==(const IndexedCard&, const IndexedCard&) = default;
};

// Names and aliases of live cards exactly as stored; the lowest card id
// holds a text that several cards use.
using CardNames = std::unordered_map<std::string, IndexedCard>;

struct LinkKey {
  std::int64_t entity_id = 0;
  std::string field;
  std::int64_t target_id = 0;
  friend bool operator==(const LinkKey&, const LinkKey&) = default;
};

struct LinkKeyHash {
  std::size_t operator()(const LinkKey& key) const noexcept;
};

struct EntityIndex {
  CardNames names;
  // Card id → key → value: the first non-blank value per key in card order,
  // and a person's 角色定位 even when blank.
  std::unordered_map<std::int64_t, std::unordered_map<std::string, std::string>> fields;
  // Every stored link, deleted cards' links included.
  std::unordered_set<LinkKey, LinkKeyHash> links;
  // The same links without their targets (target id 0): which cards hold a
  // link of a field at all.
  std::unordered_set<LinkKey, LinkKeyHash> linked_fields;
};

db::Result<EntityIndex> load_entity_index(db::Connection& conn);

// A card a confirmation already created or merged, by the name it goes by.
struct NamedCard {
  std::int64_t id = 0;
  std::string type;
  friend bool operator==(const NamedCard&, const NamedCard&) = default;
};
using ConfirmNames = std::unordered_map<std::string, NamedCard>;

// The card that `name` (trimmed) means: the confirmation's own cards first,
// then the index.
std::optional<NamedCard> resolve_card_name(const ConfirmNames& made, const EntityIndex& index,
                                           std::string_view name);

// Links that cannot stay on a card, grouped per field into note lines.
std::vector<lore::CardFieldEntry> group_links_as_text(const std::vector<lore::CandLink>& links);

// "key（title起）：value", or nothing when the value is blank.
std::optional<std::string> format_field_line(const lore::CardFieldEntry& record);

// The notes with the records' lines appended, joined by "；" on a new line.
std::string append_lines_to_notes(std::string_view notes,
                                  const std::vector<lore::CardFieldEntry>& records);

}  // namespace quillstead::ai::results
