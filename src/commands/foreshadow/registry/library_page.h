// The first read of the foreshadow library page: what the page draws before
// anything else, taken from the whole registry and the draft's catalogue on
// the host, so that a long book sends only the figures, the first cards of
// one list and the chapter cells of one stretch of the table.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chapters/catalogue.h"
#include "foreshadow/registry_view.h"
#include "json/writer.h"

namespace quillstead::commands {

inline constexpr std::int64_t kMaxLibraryCards = 40;
inline constexpr std::int64_t kMaxLibraryChapters = 400;
// The rows a page read sends of each card; a card's read of its rows takes at most the other.
inline constexpr std::int64_t kLibraryCardRows = 20;
inline constexpr std::int64_t kMaxLibraryRows = 200;

inline constexpr std::string_view kLibraryModeInvalid = "伏笔列表只有 fulfilled 和 pending 两种";
inline constexpr std::string_view kLibraryCountInvalid = "伏笔卡片一次读 1 到 40 条";
inline constexpr std::string_view kLibraryRangeInvalid =
    "伏笔章节区间无效：from 从 1 起，to 不能小于 from";
inline constexpr std::string_view kLibraryRangeTooLong = "伏笔章节区间一次最多 400 章";
inline constexpr std::string_view kLibraryOffsetInvalid = "伏笔卡片的起点不能小于 0";
inline constexpr std::string_view kLibraryChapterUnknown = "这一章不在这份稿里，伏笔列表无法只看它";
inline constexpr std::string_view kLibraryRowCountInvalid = "伏笔卡片里的条目一次读 1 到 200 条";
inline constexpr std::string_view kLibraryRowOffsetInvalid = "伏笔卡片里条目的起点不能小于 0";
// The search text's length in UTF-16 units, as the page's field counts it.
inline constexpr std::size_t kMaxLibraryQuery = 100;
inline constexpr std::string_view kLibraryQueryTooLong = "伏笔搜索一次最多 100 个字";
inline constexpr std::string_view kLibraryCardUnknown =
    "这张伏笔卡片不在这份列表里，无法读它的条目";

// One card's rows: the card of that reveal (none: the pending clues without one).
struct CardRowsRequest {
  std::optional<std::int64_t> scene;
  std::int64_t offset = 0;
  std::int64_t count = 1;
};

// A place the page goes to: a passage to check (`anchor`), or the clue or
// reveal a page entry names, with the entry's mode.
struct LibraryFocusRequest {
  std::optional<std::int64_t> anchor;
  std::optional<std::int64_t> clue;
  std::optional<std::int64_t> scene;
  bool pending = false;
};

inline constexpr std::string_view kLibraryFocusInvalid =
    "伏笔列表一次只能定位一处：一处原文，或一条伏笔与它的揭示";

struct LibraryPageRequest {
  bool pending = false;    // the "未揭示" list, else the "已揭示" one
  std::int64_t count = 1;  // the list's cards from `offset` on
  std::int64_t offset = 0;
  std::int64_t from = 1;  // chapter ordinals of the cells, 1-based, inclusive
  std::int64_t to = 1;
  std::optional<std::int64_t> chapter;  // only the cards the page lists for this chapter
  std::optional<CardRowsRequest> card;  // that card's rows alone, not the first ones of each
  std::vector<std::string> parts;       // the search's parts: only the cards and rows holding all
  std::optional<LibraryFocusRequest> focus;  // also the card (and row) of this place
};

// The request as asked, or the text that refuses it.
std::expected<LibraryPageRequest, std::string> check_library_page(std::string_view mode,
                                                                  std::int64_t count,
                                                                  std::int64_t from,
                                                                  std::int64_t to,
                                                                  std::int64_t offset = 0);

// The card's rows as asked, or the text that refuses them.
std::expected<CardRowsRequest, std::string> check_card_rows(std::optional<std::int64_t> scene,
                                                            std::int64_t offset,
                                                            std::int64_t count);

// The search text as the page splits it (lower-cased, cut at white space), or
// the text that refuses one too long.
std::expected<std::vector<std::string>, std::string> check_library_query(std::string_view query);

// The place as asked, or the text that refuses it: a passage, or a clue
// and/or reveal, never both; the mode "fulfilled" or "pending" if any.
std::expected<LibraryFocusRequest, std::string> check_library_focus(
    std::optional<std::int64_t> anchor, std::optional<std::int64_t> clue,
    std::optional<std::int64_t> scene, std::optional<std::string_view> mode);

// Whether the request's chapter, if any, is one of the draft's.
bool library_chapter_known(std::span<const chapters::CatalogueVolume> volumes,
                           const LibraryPageRequest& request);

// {session, counts, check, cards, complete, registry, rows, volumes, chapterCount,
// from, to, chapters, placed}: the list's figures and its cards from `offset` as a
// registry of their own, each with its first `kLibraryCardRows` rows (with a
// chapter, only the cards and rows the page lists for it; with a card, that
// card's rows from its offset alone; the whole registry when both lists' cards
// and every chapter fit the request: `complete`); each card's row total
// (`rows`: [{sceneId, total}]); the volumes' titles and sizes; the cells of the chapters
// `from`…`to` (cut at the last chapter); the number of every chapter the
// cards name. With a focus, also `focus` ({mode, sceneId, clueId, chapterId, rows}:
// where the page goes and how many rows its card has, or null when the registry has no such place),
// its card holding its first rows and the focused row among the registry's. Answers the text that
// refuses a card not in the list, having written nothing.
std::optional<std::string> write_library_page(json::TextWriter& out,
                                              const foreshadow::RegistryView& view,
                                              std::span<const chapters::CatalogueVolume> volumes,
                                              const LibraryPageRequest& request);

inline constexpr std::size_t kMaxChoiceClues = 200;
inline constexpr std::string_view kLibraryChoiceCluesInvalid = "选择揭示时要给出 1 到 200 条伏笔";

// What choosing a reveal for the clues `clue_ids` needs of the registry
// ({session, registry, placed}): every reveal with its passage, those clues
// with their passages and links, and the number of every chapter of the draft
// those passages lie in.
void write_library_choices(json::TextWriter& out, const foreshadow::RegistryView& view,
                           std::span<const chapters::CatalogueVolume> volumes,
                           std::span<const std::int64_t> clue_ids);

}  // namespace quillstead::commands
