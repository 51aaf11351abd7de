// Exact occurrences of a short text in the chapters of one draft, a page of
// at most 20 at a time in book order, each with its UTF-16 position in the
// chapter and an excerpt of 40 characters on either side.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "text/utf8.h"

namespace quillstead::companion {

inline constexpr std::size_t kSearchPage = 20;
inline constexpr std::uint64_t kMaxSearchOffset = 100'000;
inline constexpr std::size_t kMaxQueryChars = 80;

struct TextSearchHit {
  std::int64_t chapter_id = 0;
  std::string title;
  text::Utf16Offset start;
  text::Utf16Offset end;
  std::string excerpt;
};

struct TextSearchPage {
  std::vector<TextSearchHit> hits;
  std::optional<std::uint64_t> next_offset;
};

// The search over one chapter text, carried from chapter to chapter: the
// occurrences still to pass over, and the hits kept so far.
struct SearchWalk {
  std::string_view query;
  std::uint64_t skip = 0;
  TextSearchPage page;
  bool full = false;  // a 21st occurrence was met: the page is done
};
// Adds the occurrences of `walk.query` in `text`, left to right without
// overlap; stops at the one past a full page.
void search_chapter(SearchWalk& walk, std::int64_t chapter_id, std::string_view title,
                    std::string_view text);

// `query` without the white space around it, when it holds 1 to
// kMaxQueryChars characters and `offset` is at most kMaxSearchOffset;
// "请输入 1 至 80 字的搜索词" otherwise.
std::expected<std::string_view, AppError> checked_query(std::string_view query,
                                                        std::uint64_t offset);

// The page of `query` (already trimmed and checked) in draft `draft`, past
// `offset` occurrences, in book order.
std::expected<TextSearchPage, AppError> search_book(db::Connection& conn, std::int64_t draft,
                                                    std::string_view query, std::uint64_t offset);

}  // namespace quillstead::companion
