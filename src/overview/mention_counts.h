// How often the mention index names each live card, over the live chapters
// of every draft the book file holds. Reads the index only, never the text,
// so its cost follows the number of stored mentions.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sqlite.h"

namespace quillstead::overview {

struct MentionCount {
  std::int64_t entity_id = 0;
  std::int64_t count = 0;  // always at least 1: cards never named are left out
  friend bool operator==(const MentionCount&, const MentionCount&) = default;
};

// Ascending by card id. Rows of deleted chapters, of chapters of deleted
// drafts and of deleted cards are not counted.
db::Result<std::vector<MentionCount>> count_mentions(db::Connection& conn);

}  // namespace quillstead::overview
