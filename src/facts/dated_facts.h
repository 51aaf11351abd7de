// Dated card facts: the terms every reader and writer of the facts timeline
// shares. A fact is one entity_fields or entity_links row whose from_chapter
// and until_chapter bound the stretch of one draft in which it holds (from
// inclusive, until exclusive). Chapters are compared by their ordinal, the
// 1-based position in the draft's reading order, recomputed on every read;
// never by id, since a smaller id may come later in the story.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/sqlite.h"
#include "json/writer.h"
#include "relations/words.h"

namespace quillstead::facts {

using relations::Affinity;
using relations::RelationBasis;

// Chapter id → ordinal, for the live chapters of one draft only.
using ChapterOrdinals = std::unordered_map<std::int64_t, std::uint64_t>;

// Numbers `ids` (a draft's chapters in reading order) from 1.
ChapterOrdinals number_chapters(std::span<const std::int64_t> ids);
// The ordinals of the draft's live chapters; a missing or deleted draft
// fails with the drafts' own text.
db::Result<ChapterOrdinals> draft_ordinals(db::Connection& conn, std::int64_t draft_id);

// The ordinal of the last chapter whose word count is above 0, given the
// word counts in reading order; 0 when none is. Empty chapters before it
// count as written.
std::uint64_t frontier_of(std::span<const std::int64_t> word_counts);
db::Result<std::uint64_t> draft_frontier(db::Connection& conn, std::int64_t draft_id);

// "章" in the main novel draft (id 1), "集" in every other draft.
std::string_view unit_word(std::int64_t draft_id);

// What became of a fact's from chapter, seen from one draft.
struct FactSince {
  enum class Kind : std::uint8_t { Base, Chapter, Lost, OtherDraft };
  Kind kind = Kind::Base;
  // Kind::Chapter only.
  std::int64_t id = 0;
  std::uint64_t ordinal = 0;
  std::string title;

  static FactSince of(Kind kind) {
    FactSince since;
    since.kind = kind;
    return since;
  }
  static FactSince chapter(std::int64_t id, std::uint64_t ordinal, std::string title) {
    FactSince since = of(Kind::Chapter);
    since.id = id;
    since.ordinal = ordinal;
    since.title = std::move(title);
    return since;
  }

  // 0 unless the fact starts in a chapter of the draft: it has always held.
  std::uint64_t start() const { return kind == Kind::Chapter ? ordinal : 0; }
  bool placed() const { return kind == Kind::Base || kind == Kind::Chapter; }
  friend bool operator==(const FactSince&, const FactSince&) = default;
};

enum class Origin : std::uint8_t { Author, Verified };
// "author" or "verified".
std::string_view origin_word(Origin origin);

// The quote behind a fact or a pending change. The offset counts UTF-16
// code units in the chapter text after CR LF and lone CR became LF; none
// when the quote is not in that text (or was not looked for).
struct FactEvidence {
  std::int64_t chapter_id = 0;
  std::string chapter_title;
  std::string quote;
  std::optional<std::uint64_t> start_offset;
  friend bool operator==(const FactEvidence&, const FactEvidence&) = default;
};

// One stored field or link row. Field rows have no target, replaced chapter
// or basis; their affinity is the field's in the draft being read.
struct FactRow {
  std::int64_t entity_id = 0;
  std::string key;    // entity_fields.key or entity_links.field
  std::string value;  // entity_fields.value or entity_links.label
  std::optional<std::int64_t> target_id;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  std::int64_t sort = 0;
  bool moved = false;  // moved_unimplemented
  std::optional<std::string> color;
  std::optional<std::string> note;
  std::optional<Affinity> relation_affinity;
  std::optional<std::int64_t> replaces_chapter;
  std::optional<RelationBasis> relation_basis;
  bool is_link() const { return target_id.has_value(); }
  friend bool operator==(const FactRow&, const FactRow&) = default;
};

// {"entityId","key","value","targetId","fromChapter","untilChapter","sort",
// "moved"} always (null for an absent target or chapter), then "color",
// "note", "relationAffinity", "replacesChapter", "relationBasis" only when set.
void write_fact_row(json::TextWriter& w, const FactRow& row);

// Whether the value says the card is dead or off the stage. Phrases that
// only look like it ("死对头", "假死", …) are taken out first.
bool is_exit_value(std::string_view value);

// Texts that name a chapter, with the draft's unit word.
std::string start_lost_warning(std::string_view unit);  // 起始章已删除，请重新指定
std::string until_lost_warning(std::string_view unit);  // 结束章已删除，请重新指定
std::string_view moved_warning(std::string_view unit);  // 已移动但该章节暂未实现
std::string ended_text(std::uint64_t stop, std::string_view unit);  // 第 7 章已结束
std::string in_chapter_text(std::string_view unit);                 // 本章内
// A from or until chapter after the frontier: 这一章还没写，请改为计划.
std::string not_written_text(std::string_view unit);
inline constexpr std::string_view kOtherDraftWarning = "其他稿";
inline constexpr std::string_view kNoEvidenceWarning = "缺原文证据";
inline constexpr std::string_view kQuoteGoneWarning = "原句找不到了";

// At most this many current items per card in the answer for a chapter.
inline constexpr std::size_t kItemsPerCard = 8;
inline constexpr std::string_view kPerCardLimitText = "每人最多 8 项";

}  // namespace quillstead::facts
