// Foreshadow anchors: registered passages of chapter text. Their offsets
// count UTF-16 code units, unlike the character offsets elsewhere in a book.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::foreshadow {

struct AnchorPosition {
  std::string quote;
  std::int64_t start_offset = 0;
  std::int64_t end_offset = 0;
  std::string source_hash;
};

struct AnchorRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> chapter_ref;
  std::int64_t chapter_id = 0;
  std::string chapter_title;
  std::string quote;
  std::int64_t start_offset = 0;
  std::int64_t end_offset = 0;
  std::string source_hash;
  bool unique_quote = false;
  std::optional<AnchorPosition> position;
  std::optional<std::string> extra;
};

// `query` yields the fourteen columns of an anchor, its position row and one
// more optional text, with ?1 bound to `bound`.
std::expected<std::vector<AnchorRow>, AppError> load_anchor_rows(db::Connection& conn,
                                                                 std::string_view query,
                                                                 std::int64_t bound);

// The byte position of `quote` when it occurs exactly once in `text`;
// overlapping repeats count as repeats.
std::optional<std::size_t> find_unique_occurrence(std::string_view text, std::string_view quote);

struct AnchorPlace {
  std::string quote;
  std::int64_t start = 0;  // UTF-16 units
  std::int64_t end = 0;
};

// Where the anchor stands in `text`, whose source hash is `text_hash`.
std::optional<AnchorPlace> relocate_anchor(const AnchorRow& anchor, std::string_view text,
                                           std::string_view text_hash);

// Carries every anchor of a chapter from `old_text` to `new_text`; `map`
// takes an old UTF-16 offset to a new one, or none. Anchors that cannot be
// placed or carried stay as they are.
std::expected<void, AppError> carry_chapter_anchors(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::function<std::optional<std::size_t>(std::size_t)>& map);

}  // namespace quillstead::foreshadow
