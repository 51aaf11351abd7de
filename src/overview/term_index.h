// What term completion ranks card names by: how often each exact wording of
// a name stands in each chapter, taken from the stored mention spans (never
// by matching again), and the story roles and links between cards.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"

namespace quillstead::overview {

struct MentionSpan {
  std::uint32_t start = 0;  // characters (scalar values) of the chapter text
  std::uint32_t end = 0;
};

using TermCounts = std::unordered_map<std::string, std::uint64_t>;

// One left-to-right walk over `text` along `spans` (ascending by start): a
// span starting inside the one before, or empty, is skipped; a span past the
// end of the text yields the characters there are.
TermCounts count_terms(std::string_view text, const std::vector<MentionSpan>& spans);

// Every chapter of `draft_id` with indexed mentions, or only `chapter_id`;
// the facts only for the whole draft.
// Written as text into `out`: the counts of a long book are an object of
// thousands of members. On a failure `out` is to be dropped.
std::expected<void, AppError> write_term_completion_index(db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          std::optional<std::int64_t> chapter_id,
                                                          json::TextWriter& out);

}  // namespace quillstead::overview
