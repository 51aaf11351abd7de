// Where a card is first named among a list of chapters: the first chapter of
// the list (in the list's order, not the reading order) that the mention
// index holds for the card, with the span of its earliest mention in the
// editor's unit. Reads the index only; stale offsets clamp to the text's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "db/sqlite.h"
#include "json/value.h"

namespace quillstead::arcs {

struct FirstMention {
  std::int64_t chapter_id = 0;
  std::size_t start = 0;  // UTF-16 code units, end exclusive
  std::size_t end = 0;
  friend bool operator==(const FirstMention&, const FirstMention&) = default;
};

// Any live chapter may be asked for, of whatever draft; chapters that are
// deleted, in a deleted draft, unknown or without a mention are passed over.
db::Result<std::optional<FirstMention>> first_mention(db::Connection& conn, std::int64_t entity_id,
                                                      std::span<const std::int64_t> chapter_ids);

// {"chapterId", "start", "end"}, or null for none.
json::OrderedJson first_mention_json(const std::optional<FirstMention>& mention);

}  // namespace quillstead::arcs
