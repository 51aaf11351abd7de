#include "companion/text_search.h"

#include "text/byte_search.h"

namespace quillstead::companion {

namespace {

constexpr std::size_t kExcerptChars = 40;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte `chars` characters before `at`, or 0.
std::size_t back_chars(std::string_view text, std::size_t at, std::size_t chars) {
  while (at > 0 && chars > 0) {
    --at;
    while (at > 0 && continuation(text[at])) --at;
    --chars;
  }
  return at;
}

// The byte `chars` characters after `at`, or the end.
std::size_t forward_chars(std::string_view text, std::size_t at, std::size_t chars) {
  while (at < text.size() && chars > 0) {
    ++at;
    while (at < text.size() && continuation(text[at])) ++at;
    --chars;
  }
  return at;
}

// Book order: chapters of an existing volume by its sort key and id, then
// those without one, each by their own sort key and id.
constexpr std::string_view kChaptersWithQuery =
    "SELECT c.id, c.title, c.content FROM live_chapters c "
    "LEFT JOIN volumes v ON v.id = c.volume_id "
    "WHERE c.draft_id = ?1 AND instr(c.content, ?2) > 0 "
    "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id";

}  // namespace

std::expected<std::string_view, AppError> checked_query(std::string_view query,
                                                        std::uint64_t offset) {
  const std::string_view trimmed = text::trim_white(query);
  const std::size_t chars = text::char_count(trimmed);
  if (chars < 1 || chars > kMaxQueryChars || offset > kMaxSearchOffset)
    return std::unexpected(AppError::ai("请输入 1 至 80 字的搜索词"));
  return trimmed;
}

void search_chapter(SearchWalk& walk, std::int64_t chapter_id, std::string_view title,
                    std::string_view text) {
  const std::size_t query_units = text::utf16_length(walk.query);
  std::size_t counted = 0;  // bytes whose UTF-16 units are in `units`
  std::size_t units = 0;
  for (std::size_t at = text::find_bytes(text, walk.query); at != std::string_view::npos;
       at = text::find_bytes(text, walk.query, at + walk.query.size())) {
    if (walk.page.hits.size() == kSearchPage) {
      walk.full = true;
      return;
    }
    units += text::utf16_length(text.substr(counted, at - counted));
    counted = at;
    if (walk.skip > 0) {
      --walk.skip;
      continue;
    }
    const std::size_t from = back_chars(text, at, kExcerptChars);
    const std::size_t to = forward_chars(text, at + walk.query.size(), kExcerptChars);
    walk.page.hits.push_back({chapter_id,
                              std::string(title),
                              {units},
                              {units + query_units},
                              std::string(text.substr(from, to - from))});
  }
}

std::expected<TextSearchPage, AppError> search_book(db::Connection& conn, std::int64_t draft,
                                                    std::string_view query, std::uint64_t offset) {
  auto st = conn.prepare(kChaptersWithQuery);
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, draft).bind(2, query);
  SearchWalk walk{query, offset, {}, false};
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    search_chapter(walk, st->int64(0), st->text_view(1), st->text_view(2));
    if (walk.full) {
      walk.page.next_offset = offset + kSearchPage;
      break;
    }
  }
  return std::move(walk.page);
}

}  // namespace quillstead::companion
