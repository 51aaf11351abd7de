// Finding a card's old name in the live chapters of every draft, for the
// author to tick the places to rename. Reads only; the caller holds the
// open-book lock so the chapters cannot change under it.
//
// A book may hold the name many thousand times, so the answer is paged: each
// call scans the whole book (cheap: a chapter without the name costs one
// substring search) and counts every hit, but cuts the context of one page
// only. The page asks for the next page with the offset it was given plus
// the hits it holds, and shows "还有 {remaining} 处，再显示一些" meanwhile.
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
#include "mentions/mentions.h"
#include "rename/rename_records.h"

namespace quillstead::rename {

inline constexpr std::uint64_t kPreviewPageSize = 200;
// Characters of context on either side of a hit, within its line.
inline constexpr std::size_t kContextChars = 24;

struct Occurrence {
  std::size_t byte = 0;
  std::uint64_t character = 0;  // counted as the mention index counts them
};

// The mention matcher of the live cards, with the old name added to the
// card's names when the card no longer carries it (it was saved under its new
// name already), and the set of characters its patterns are made of.
//
// Every occurrence of a pattern lies inside one run of such characters, and
// the leftmost-longest choice inside a run never depends on text outside it;
// so matching only the runs that hold the old name finds exactly the hits a
// pass over the whole text finds there, and a long chapter costs the length
// of those runs, not its own.
class RenameMatcher {
 public:
  RenameMatcher(const std::vector<mentions::MentionEntity>& entities);

  const mentions::MentionMatcher& matcher() const { return matcher_; }
  // Where `name` stands in `text` as a mention of the card, in text order:
  // the matcher's hits of that card whose bytes are exactly the name (another
  // alias of the card, a longer name or an exclude phrase is no occurrence).
  std::vector<Occurrence> occurrences(std::int64_t entity_id, std::string_view text,
                                      std::string_view name) const;

 private:
  bool in_patterns(char32_t cp) const {
    return cp < kCodePoints && ((used_[cp / 64] >> (cp % 64)) & 1);
  }
  static constexpr char32_t kCodePoints = 0x110000;
  mentions::MentionMatcher matcher_;
  std::vector<std::uint64_t> used_;  // one bit per code point
};

// EntityNotFound when the card is missing or deleted.
std::expected<RenameMatcher, AppError> build_rename_matcher(db::Connection& conn,
                                                            std::int64_t entity_id,
                                                            std::string_view old_name);

struct RenameHit {
  std::int64_t chapter_id = 0;
  std::string chapter_title;
  std::int64_t draft_id = 0;
  std::string draft_title;
  std::uint64_t start = 0;  // characters from the start of the text
  std::string before;       // up to 24 characters of the line, "…" in front when cut
  std::string after;        // up to 24 characters of the line, "…" at the end when cut
  friend bool operator==(const RenameHit&, const RenameHit&) = default;
};

// Which hits the page wants: those of one draft or of all, from `offset` on
// (counted in the hits of that filter), at most `limit` (0: the page size).
struct PreviewPage {
  std::optional<std::int64_t> draft_id = std::nullopt;
  std::uint64_t offset = 0;
  std::uint64_t limit = kPreviewPageSize;
  // Every hit of every draft as a bare place as well, for ticking or
  // applying places whose page was never loaded.
  bool with_places = false;
};

struct DraftHits {
  std::int64_t draft_id = 0;
  std::string draft_title;
  std::uint64_t count = 0;
  friend bool operator==(const DraftHits&, const DraftHits&) = default;
};

struct RenamePreview {
  RenameNames names;
  std::vector<RenameHit> hits;    // the page, in book order, text order within a chapter
  std::uint64_t total = 0;        // hits of every draft
  std::uint64_t chapters = 0;     // distinct chapters among them
  std::vector<DraftHits> drafts;  // drafts with hits, in book order
  std::uint64_t matched = 0;      // hits of the page's filter
  std::uint64_t offset = 0;       // of the page within them
  std::uint64_t remaining = 0;    // of the filter after the page
  std::optional<std::vector<RenamePick>> places;
};

// check_new_name, then the hits of the trimmed old name. A one-character
// old name is never a pattern: no hits, though a missing card still fails.
std::expected<RenamePreview, AppError> preview_rename(db::Connection& conn, std::int64_t entity_id,
                                                      std::string_view from, std::string_view to,
                                                      const PreviewPage& page);

// {"from","to","hits":[{"chapterId","chapterTitle","draftId","draftTitle",
//  "start","before","after"}…],"total","chapters","drafts":[{"draftId",
//  "draftTitle","count"}…],"matched","offset","remaining"} and "places"
// ([[chapterId, start]…]) when asked for.
json::OrderedJson rename_preview_json(const RenamePreview& preview);

}  // namespace quillstead::rename
