// The review list of pending AI card candidates: every candidate the
// extraction left for the author that is not hidden, adds something to the
// cards and is named in the main draft, with its occurrence count, up to two
// quotes and what it would add to or contradict in a card of the same name.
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
#include "lore/candidates.h"
#include "lore/card_reader.h"
#include "results/existing_card_match.h"

namespace quillstead::ai {

struct CandidateEvidence {
  std::int64_t chapter_id = 0;
  std::string chapter_title;
  std::string quote;
  friend bool operator==(const CandidateEvidence&, const CandidateEvidence&) = default;
};

struct PendingCandidate {
  std::int64_t id = 0;
  std::string type;
  std::string name;
  std::vector<std::string> aliases;
  std::string brief;
  std::vector<lore::CardFieldEntry> fields;  // the plain fields of its type only
  std::vector<lore::CandLink> links;
  std::string parent_name;
  std::int64_t count = 0;                   // occurrences of any of its names
  std::vector<CandidateEvidence> evidence;  // at most 2, from different chapters
  std::optional<std::int64_t> same_group;
  std::optional<results::ExistingCardMatch> existing;
};

// In review order: type rank, then count descending, then id. With
// `chapter_filter` (a JSON array of chapter ids) only candidates with a
// source in those chapters, counted and quoted there. Read only.
std::expected<std::vector<PendingCandidate>, AppError> list_pending_candidates(
    db::Connection& conn, const std::optional<std::string>& chapter_filter = std::nullopt);

// Pending candidates that are not hidden, with none of the list's filters.
db::Result<std::int64_t> count_visible_pending_candidates(db::Connection& conn);

// The sentence around chars [start, end) of a chapter: from the nearest
// sentence end among the 40 characters before, to the first among the 40
// after (a line break not included), trimmed of white space.
std::string quote_around(std::u32string_view chars, std::size_t start, std::size_t end);

json::OrderedJson pending_candidate_json(const PendingCandidate& candidate);

}  // namespace quillstead::ai
