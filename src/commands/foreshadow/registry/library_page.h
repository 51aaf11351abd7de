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

#include "chapters/catalogue.h"
#include "foreshadow/registry_view.h"
#include "json/writer.h"

namespace quillstead::commands {

inline constexpr std::int64_t kMaxLibraryCards = 40;
inline constexpr std::int64_t kMaxLibraryChapters = 400;

inline constexpr std::string_view kLibraryModeInvalid = "伏笔列表只有 fulfilled 和 pending 两种";
inline constexpr std::string_view kLibraryCountInvalid = "伏笔卡片一次读 1 到 40 条";
inline constexpr std::string_view kLibraryRangeInvalid =
    "伏笔章节区间无效：from 从 1 起，to 不能小于 from";
inline constexpr std::string_view kLibraryRangeTooLong = "伏笔章节区间一次最多 400 章";
inline constexpr std::string_view kLibraryOffsetInvalid = "伏笔卡片的起点不能小于 0";
inline constexpr std::string_view kLibraryChapterUnknown = "这一章不在这份稿里，伏笔列表无法只看它";

struct LibraryPageRequest {
  bool pending = false;    // the "未揭示" list, else the "已揭示" one
  std::int64_t count = 1;  // the list's cards from `offset` on
  std::int64_t offset = 0;
  std::int64_t from = 1;  // chapter ordinals of the cells, 1-based, inclusive
  std::int64_t to = 1;
  std::optional<std::int64_t> chapter;  // only the cards the page lists for this chapter
};

// The request as asked, or the text that refuses it.
std::expected<LibraryPageRequest, std::string> check_library_page(std::string_view mode,
                                                                  std::int64_t count,
                                                                  std::int64_t from,
                                                                  std::int64_t to,
                                                                  std::int64_t offset = 0);

// Whether the request's chapter, if any, is one of the draft's.
bool library_chapter_known(std::span<const chapters::CatalogueVolume> volumes,
                           const LibraryPageRequest& request);

// {session, counts, check, cards, complete, registry, volumes, chapterCount,
// from, to, chapters, placed}: the list's figures and its cards from `offset` as a
// registry of their own (with a chapter, only the cards and rows the page
// lists for it; the whole registry when both lists' cards and every
// chapter fit the request: `complete`); the volumes' titles and sizes; the cells of the chapters
// `from`…`to` (cut at the last chapter); the number of every chapter the
// cards name.
void write_library_page(json::TextWriter& out, const foreshadow::RegistryView& view,
                        std::span<const chapters::CatalogueVolume> volumes,
                        const LibraryPageRequest& request);

}  // namespace quillstead::commands
