// The passage context of one registry command: the reading order of the live
// chapters, the chapters the command has read with the source hash of each,
// and the checks of a passage against a chapter's current text. Passage
// offsets count UTF-16 code units; the end of a passage is its start plus the
// UTF-16 length of its quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/anchors.h"
#include "json/value.h"

namespace quillstead::foreshadow {

struct ChapterPlace {
  std::int64_t draft_id = 0;
  std::size_t position = 0;  // in `order`
};

// The live chapters in book order: drafts by sort and id; in a draft the
// chapters of a volume first, by volume sort and id; then by chapter sort and id.
struct ChapterPositions {
  std::vector<std::int64_t> order;
  std::unordered_map<std::int64_t, ChapterPlace> index;
};

// One query. `main_draft_only`: the live chapters of draft 1 alone.
std::expected<ChapterPositions, AppError> load_chapter_positions(db::Connection& conn,
                                                                 bool main_draft_only);

// Whether the place (second_chapter, second_offset) does not come before
// (first_chapter, first_offset). Chapters of two drafts, or one missing from
// the map, are never in order.
bool is_at_or_after(const ChapterPositions& positions, std::int64_t first_chapter,
                    std::uint64_t first_offset, std::int64_t second_chapter,
                    std::uint64_t second_offset);

struct CachedChapter {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::string source_hash;
  // Built from `content` on first use.
  mutable std::optional<Utf16Marks> marks = std::nullopt;
};

// A chapter the caller has read already.
struct ChapterText {
  std::int64_t id = 0;
  std::string title;
  std::string content;
};

// Lives for one command, inside its transaction; a chapter is read and hashed
// at most once, and never again even when the command changes it.
struct ChapterCache {
  db::Connection* conn = nullptr;
  ChapterPositions positions;
  std::unordered_map<std::int64_t, CachedChapter> chapters;
};

ChapterCache new_chapter_cache(db::Connection& conn, ChapterPositions positions,
                               std::vector<ChapterText> preloaded = {});

// The live chapter, or nullptr when it is not in the position map or not
// live. The pointer stays valid while the cache lives.
std::expected<const CachedChapter*, AppError> cached_live_chapter(ChapterCache& cache,
                                                                  std::int64_t chapter_id);

// A passage as the registry stores and compares it: chapter title, quote,
// chapter id, start and end.
using PassageRecord = LocatedQuote;

// A passage just confirmed on the chapter's current text; its title is the
// chapter's current title.
struct CheckedPassage : PassageRecord {
  std::string source_hash;  // of the chapter's current text
  bool unique = false;      // the quote occurs once in that text
};

// The passage argument of registry commands: an object with these keys
// (others ignored) or an array of the three values in this order.
struct SourceInput {
  std::int64_t chapter_id = 0;
  std::uint64_t start = 0;
  std::string quote;
};
std::expected<SourceInput, std::string> read_source_input(const json::Json& value);

// The author's selection on the current text: a chapter that is not live is
// ChapterNotFound; a quote that is blank, not at `start`, or whose end
// overflows is kPassageChanged.
std::expected<CheckedPassage, AppError> check_selected_passage(ChapterCache& cache,
                                                               const SourceInput& input);

// The passage when its quote stands exactly at its offsets of the chapter's
// text, with the current title, hash and unique flag.
std::optional<CheckedPassage> relocate_registered_passage(const CachedChapter& chapter,
                                                          const PassageRecord& passage);

// As relocate_registered_passage on the live chapter of the passage; any
// miss is kPassageChanged.
std::expected<CheckedPassage, AppError> confirm_registry_passage(ChapterCache& cache,
                                                                 const PassageRecord& passage);

// Where the anchor's quote stands in `chapter`, the anchor's own chapter.
std::optional<PassageRecord> locate_anchor_quote(const AnchorRow& anchor,
                                                 const CachedChapter& chapter);

// As locate_anchor_quote, for an anchor whose chapter reference is intact and
// whose chapter is live; none otherwise.
std::expected<std::optional<PassageRecord>, AppError> locate_registry_anchor(
    const AnchorRow& anchor, ChapterCache& cache);

// The fourteen columns read_anchor_row reads, of the anchors `a` with their
// positions `p` (kAnchorRowsFrom).
inline constexpr std::string_view kAnchorRowColumns =
    "a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
    "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
    "p.source_hash, p.removed_quote";
inline constexpr std::string_view kAnchorRowsFrom =
    " FROM foreshadow_registry_anchors a "
    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id";

// The anchor with its stored position; a missing one is kRegistryStale.
std::expected<AnchorRow, AppError> load_registry_anchor(db::Connection& conn,
                                                        std::int64_t anchor_id);

// The rows of an anchor query that takes no parameters.
std::expected<std::vector<AnchorRow>, AppError> load_all_anchor_rows(db::Connection& conn,
                                                                     std::string_view query);

}  // namespace quillstead::foreshadow
