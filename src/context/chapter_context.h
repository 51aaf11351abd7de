// A chapter as the continuation context sees it: its analysis, its draft's
// reading order with each chapter's top arc, the story weave and the
// chapter's weave anchor, and where the chapter falls among the weave's
// tellings. Only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/weave_anchor.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "reading_order/reading_order.h"
#include "structure/chapter_analysis.h"
#include "weave/document.h"

namespace quillstead::context {

inline constexpr std::string_view kNovelChapterOnly = "请选择小说稿章节。";

struct ChapterContext {
  weave::Document weave;
  ai::structure::ChapterAnalysis chapter;
  std::vector<std::int64_t> chapter_ids;              // the draft's live chapters in order
  std::vector<std::optional<std::int64_t>> top_arcs;  // one per chapter id
  std::optional<Anchor> anchor;
  std::size_t index = 0;  // of the chapter in chapter_ids
  // The draft's chapter rows behind chapter_ids with their titles (no
  // texts), when asked for: a request that needs them reads them once here
  // and hands them on.
  std::shared_ptr<const chapters::DraftChapterRows> rows;
};

enum class ContextRows { IdsOnly, WithTitles };

// Fails with kNovelChapterOnly for a screenplay draft's chapter and with
// BookChanged when the chapter is not among its draft's live chapters.
std::expected<ChapterContext, AppError> load_chapter_context(
    db::Connection& conn, std::int64_t chapter_id, ContextRows rows = ContextRows::IdsOnly);

enum class PlacementStatus { Unplaced, AnchorMissing, ArcPart, RunningPosition };

struct ChapterPlacement {
  std::vector<weave::Occurrence> here;     // covering the chapter, by `from` (stable)
  std::vector<weave::Occurrence> earlier;  // told before it
  std::optional<weave::Occurrence> current;
  std::optional<weave::Occurrence> next;
  PlacementStatus status = PlacementStatus::Unplaced;
};

// Places the chapter among the parts of the weave: by its top arc's part,
// else by its running position; `wanted` picks the current telling.
ChapterPlacement place_chapter(const ChapterContext& context,
                               const std::optional<std::string>& wanted);

// The event's plot slots, else one slot per beat (the telling's, else the event's).
std::vector<weave::PlotSlot> slots_of_telling(const weave::Fact& event,
                                              const weave::Occurrence& telling);

// The event of `id`, or none.
const weave::Fact* lookup_fact(const std::vector<weave::Fact>& events, std::string_view id);

// One line per telling: event title, event note, telling note and its slots,
// for the card search; nothing trimmed.
std::string mention_text(const std::vector<weave::Fact>& events,
                         const std::vector<weave::Occurrence>& tellings);

// The last `count` characters (scalar values) of `text`, the whole when shorter.
std::string_view tail_chars(std::string_view text, std::size_t count);

}  // namespace quillstead::context
