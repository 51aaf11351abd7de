// Ties extracted items to the lines of the chapter text that support them:
// a line naming the item becomes an item source, a line holding a field
// value near the item's name an item source for that field and, for tracked
// fields, an observation. Spans count bytes of the chapter's UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lore/candidates.h"
#include "results/extract_piece.h"

namespace quillstead::ai::results {

// One non-blank line of a batch; `end` is exclusive.
struct ChapterLine {
  std::u32string chars{};  // the line break excluded, not trimmed
  std::size_t piece = 0;   // index of the line's piece in the batch
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const ChapterLine&) const = default;
};

// An item as it should be merged, with the span that supports it.
struct SourceItem {
  lore::Found payload{};
  std::int64_t chapter_id = 0;
  std::int64_t source_start = 0;
  std::int64_t source_end = 0;
  bool operator==(const SourceItem&) const = default;
};

// One observation of a tracked field, in the meanings of `ai_observations`.
struct ChapterObservation {
  std::optional<std::int64_t> source_start{};
  std::string name{};
  std::string kind{};
  std::string field{};
  std::string target{};
  std::string value{};
  std::string quote{};
  std::int64_t chapter_id = 0;
  bool operator==(const ChapterObservation&) const = default;
};

// What the caller gives for one extracted item.
struct EvidenceContext {
  std::span<const ChapterLine> lines;
  std::span<const ExtractPiece> pieces;
  std::vector<SourceItem>& sources;
  std::vector<ChapterObservation>& observations;
  std::string_view name;
  std::string_view kind;
};

std::vector<ChapterLine> chapter_lines(std::span<const ExtractPiece> pieces);

// The first item named or aliased `name`: its name, then its aliases; else
// `name` alone.
std::vector<std::u32string> item_names(std::span<const lore::Found> items, std::string_view name);

// The nearest of line `index` and the two before it, within its piece, that
// holds one of `names`.
std::optional<std::size_t> name_in_recent_lines(std::span<const ChapterLine> lines,
                                                std::size_t index,
                                                std::span<const std::u32string> names);

struct EvidenceAt {
  std::string_view key;     // field or link name
  std::string_view target;  // empty for a text field
  std::string_view value;
  std::size_t first_line = 0;
  std::size_t value_line = 0;
  std::size_t position = 0;  // character position of the value in its line
};

void record_item_evidence(const EvidenceContext& context, const EvidenceAt& at,
                          lore::Found payload);

// Helpers of the searches built on the line list.
std::u32string to_chars(std::string_view text);
std::string from_chars(std::u32string_view chars);
bool holds_any(std::u32string_view line, std::span<const std::u32string> names);

// Where a field value stands in a line: its form (the letters and digits of
// the value, or the value itself when `exact_only`) as one run, or else, for
// forms of at least 4 characters in lines of at least 2, where 60 % of its
// neighbouring pairs occur; the position is then the first counted pair's.
std::u32string value_form(std::string_view value, bool exact_only);
std::optional<std::size_t> value_in_line(std::u32string_view line, std::u32string_view form,
                                         bool exact_only);

}  // namespace quillstead::ai::results
