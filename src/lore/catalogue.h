// The card catalogue: every live card of one book file in type order (type
// rank, then the category's sort, then id), each with its aliases in rowid
// order and its parent while that parent is live. Many features build their
// views on it; it only reads and holds no lock of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::lore {

struct EntitySummary {
  std::int64_t id = 0;
  std::string type;
  std::string name;
  std::vector<std::string> aliases;
  std::string source;
  std::optional<std::int64_t> parent_id;
  friend bool operator==(const EntitySummary&, const EntitySummary&) = default;
};

std::expected<std::vector<EntitySummary>, AppError> load_entity_catalogue(db::Connection& conn);

// The JSON array of the catalogue, each row's six members in their order.
json::OrderedJson entity_catalogue_json(const std::vector<EntitySummary>& catalogue);

}  // namespace quillstead::lore
