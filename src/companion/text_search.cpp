#include "companion/text_search.h"

#include <optional>
#include <vector>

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
// those without one, each by their own sort key and id. Only the ids are
// sorted, from the draft index; the texts are read afterwards one chapter at
// a time in that order, so a full page stops the reading and no text goes
// through SQLite's sorter.
constexpr std::string_view kChapterOrder =
    "SELECT c.id FROM chapters c JOIN drafts d ON d.id = c.draft_id "
    "LEFT JOIN volumes v ON v.id = c.volume_id "
    "WHERE c.draft_id = ?1 AND d.deleted_at IS NULL "
    "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id";
// The deletion mark lies past the text in the row, so it is read with it.
constexpr std::string_view kChapterText =
    "SELECT title, content FROM chapters WHERE id = ?1 AND deleted_at IS NULL";

std::expected<std::vector<std::int64_t>, AppError> chapter_order(db::Connection& conn,
                                                                 std::int64_t draft) {
  return db::query_all(
      conn, kChapterOrder, [](const db::Statement& r) { return r.int64(0); }, draft);
}

std::expected<void, AppError> walk_book(db::Connection& conn, std::int64_t draft,
                                        SearchWalk& walk) {
  auto order = chapter_order(conn, draft);
  if (!order) return std::unexpected(std::move(order.error()));
  auto st = conn.prepare(kChapterText);
  if (!st) return std::unexpected(std::move(st.error()));
  for (const std::int64_t id : *order) {
    st->reset();
    st->bind(1, id);
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) continue;
    search_chapter(walk, id, st->text_view(0), st->text_view(1));
    if (walk.full) break;
  }
  return {};
}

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
  SearchWalk walk{query, offset, {}, false};
  // One snapshot for the order and the texts read after it.
  std::optional<db::Transaction> read;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    read.emplace(std::move(*begun));
  }
  if (auto walked = walk_book(conn, draft, walk); !walked)
    return std::unexpected(std::move(walked.error()));
  if (read)
    if (auto done = read->commit(); !done) return std::unexpected(std::move(done.error()));
  if (walk.full) walk.page.next_offset = offset + kSearchPage;
  return std::move(walk.page);
}

}  // namespace quillstead::companion
