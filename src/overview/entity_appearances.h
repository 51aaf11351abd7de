// Where one card is named: one entry per live chapter (or screenplay
// episode) that the mention index lists for it, with the count and the first
// mention's span, scene and quote. Reads the index in one query and never
// searches the chapter texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"

namespace quillstead::overview {

struct EntityAppearance {
  std::int64_t chapter_id = 0;
  std::size_t start = 0;  // UTF-16 code units of the current text
  std::size_t end = 0;
  std::string title;
  std::int64_t draft_id = 0;
  std::string draft_title;
  std::int64_t ordinal = 0;           // 1-based reading order within its draft
  std::optional<std::int64_t> scene;  // screenplay chapters, from their first heading on
  std::int64_t count = 0;
  std::string quote;
  friend bool operator==(const EntityAppearance&, const EntityAppearance&) = default;
};

// By draft (sort, id), then reading order; one draft alone with `draft_id`.
db::Result<std::vector<EntityAppearance>> load_entity_appearances(
    db::Connection& conn, std::int64_t entity_id, std::optional<std::int64_t> draft_id);

json::OrderedJson entity_appearances_json(const std::vector<EntityAppearance>& list);

// Drops the reading orders kept for load_entity_appearances: once their book
// is closed no connection can match them again.
void forget_remembered_orders();

}  // namespace quillstead::overview
