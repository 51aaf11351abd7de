// The mention index: where live setting cards are named in chapter text.
// Offsets stored in `mentions` count characters; the matcher works in bytes
// and converts at this boundary.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "text/aho_corasick.h"

namespace quillstead::mentions {

struct MentionEntity {
  std::vector<std::string> names;  // the name first, then the aliases
  std::vector<std::string> excludes;
  std::int64_t entity_id = 0;
  friend bool operator==(const MentionEntity&, const MentionEntity&) = default;
};

struct MentionHit {
  std::int64_t entity_id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const MentionHit&, const MentionHit&) = default;
};

using MentionMatcher = text::LeftmostLongestMatcher;

std::expected<std::vector<MentionEntity>, AppError> load_mention_entities(db::Connection& conn);
// Names shorter than two characters are skipped; every non-empty exclude
// phrase counts.
MentionMatcher build_mention_matcher(const std::vector<MentionEntity>& entities);
// The matcher over the live cards as they are now. Reading the cards costs
// little next to building the matcher, so the last matcher built is handed
// out again for as long as the cards read the same.
std::expected<std::shared_ptr<const MentionMatcher>, AppError> current_mention_matcher(
    db::Connection& conn);
// Hits in character offsets, ascending and without overlaps.
std::vector<MentionHit> match_mentions(const MentionMatcher& matcher, std::string_view text);

// Both run inside the caller's transaction and open none of their own.
std::expected<void, AppError> reindex_chapter_mentions(db::Connection& conn,
                                                       const MentionMatcher& matcher,
                                                       std::int64_t chapter_id,
                                                       std::string_view text);
std::expected<void, AppError> rebuild_mention_index(db::Connection& conn);

}  // namespace quillstead::mentions
