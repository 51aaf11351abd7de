/*
 * Describes each given chapter by its fingerprint, its line count and the lines already converted.
 * The covered lengths come from the draft's conversion range, are keyed by chapter id and then
 * matched to the caller's list, whose order the result keeps.
 */
#include "commands/script/source_ranges.h"

#include <algorithm>
#include <map>

#include "commands/script/conversion_prep.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::commands {

namespace {

std::uint64_t line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines of the text that the covered prefix (UTF-16 units) holds; 0 when
// nothing is covered or the prefix does not fit the text.
std::uint64_t covered_lines(std::string_view text, std::uint64_t covered) {
  if (covered == 0) return 0;
  auto end = text::byte_of_utf16(text, text::Utf16Offset{covered});
  if (!end) return 0;
  // In "ab\ncd" a prefix of 2 units holds no line feed and gives 1; a prefix of 4 takes in the
  // feed and gives 2, so a line begun counts as covered.
  return line_feeds(text.substr(0, end->value)) + 1;
}

}  // namespace

std::expected<std::vector<script::ChapterInfo>, AppError> collect_source_ranges(
    db::Connection& draft, db::Connection& novel, std::int64_t draft_id,
    const std::vector<ai::structure::ChapterAnalysis>& chapters) {
  auto range = chapters_to_convert(draft, novel, draft_id);
  if (!range) return std::unexpected(std::move(range.error()));
  std::map<std::int64_t, std::uint64_t> covered;
  for (const auto& c : range->chapters) covered[c.id] = c.covered_chars;
  std::vector<script::ChapterInfo> out;
  out.reserve(chapters.size());
  for (const auto& chapter : chapters) {
    // A chapter outside the conversion range is still recorded, with 0 covered lines.
    const auto it = covered.find(chapter.id);
    out.push_back({chapter.id, chapter.title, text::text_fingerprint(chapter.content),
                   line_feeds(chapter.content) + 1,
                   it == covered.end() ? 0 : covered_lines(chapter.content, it->second)});
  }
  return out;
}

}  // namespace quillstead::commands
