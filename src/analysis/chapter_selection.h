// Helpers of an analysis run's preparation as it walks the chosen chapters:
// their ignore records, whether a chapter still carries structure or arc
// results, whether an extraction baseline still vouches for its text, and
// the grouping of extraction pieces into request batches.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "text/utf8.h"

namespace quillstead::ai {

struct ChapterIgnore {
  std::optional<std::string> source_text;  // the ignored text
  std::int64_t generation = 0;
  friend bool operator==(const ChapterIgnore&, const ChapterIgnore&) = default;
};

using ChapterIgnoreMap = std::unordered_map<std::int64_t, ChapterIgnore>;

// ?1: the run's chapter ids as a JSON array, or NULL for every chapter.
inline constexpr std::string_view kChapterIgnoresSql =
    "SELECT chapter_id, source_text, generation FROM ai_chapter_ignores\n"
    "WHERE ?1 IS NULL OR chapter_id IN (SELECT value FROM json_each(?1))";

// Walks the rows of `rows` (chapter id, ignored text or NULL, generation); a
// later row of one chapter replaces the earlier one.
db::Result<ChapterIgnoreMap> load_chapter_ignores(db::Statement& rows);

// A structure row with an analysis and stored stages, or any arc assignment.
db::Result<bool> chapter_has_structure(db::Connection& conn, std::int64_t chapter_id);

// The extraction baseline of a chapter as `ai_chapters` keeps it.
struct ExtractionBaseline {
  std::string text_hash;  // text_fingerprint of the text extracted from
  std::optional<std::string> source_text;
};

// `content_matches_hash`: the stored hash equals the fingerprint of the
// chapter's current content. With a stored source text only the agreement of
// that text with the stored hash counts.
bool extraction_baseline_stale(bool content_matches_hash, const ExtractionBaseline& baseline);

bool has_letter_or_digit(std::string_view text);

// A batch closes once it passes 9999 characters; a piece that would take it
// past 15000 starts the next one, so only a single larger piece exceeds that.
inline constexpr std::size_t kBatchCloseAbove = 9999;
inline constexpr std::size_t kBatchLimit = 15000;

template <class Piece>
concept TextPiece = requires(const Piece& p) {
  {std::string_view(p.text)};
};

// Characters count Unicode scalar values. `chars`, when given, holds the
// character count of each piece, counted already by whoever cut them.
template <TextPiece Piece>
std::vector<std::vector<Piece>> batch_extraction_pieces(std::vector<Piece> pieces,
                                                        std::span<const std::size_t> chars = {}) {
  std::vector<std::vector<Piece>> batches;
  std::vector<Piece> current;
  std::size_t count = 0;
  auto close = [&] {
    batches.push_back(std::move(current));
    current.clear();
    count = 0;
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    const std::size_t n =
        i < chars.size() ? chars[i] : text::char_count(std::string_view(piece.text));
    if (!current.empty() && count + n > kBatchLimit) close();
    current.push_back(std::move(piece));
    count += n;
    if (count > kBatchCloseAbove) close();
  }
  if (!current.empty()) close();
  return batches;
}

}  // namespace quillstead::ai
