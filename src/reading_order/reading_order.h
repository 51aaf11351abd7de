// The catalogue's reading order of chapters (volume sort, volume id, chapter
// sort, chapter id; chapters without a volume last), applied in memory. A
// query that reads whole chapter texts selects these keys instead of sorting:
// SQLite's sort would carry every row, texts and all, through its sorter.
//
// It sits below the content modules, so that those which place passages by
// chapter order read the same order as the catalogue shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::chapters {

// Four columns over `c` (live_chapters) and `v` (its volume, left-joined).
inline constexpr std::string_view kReadingKeyColumns =
    "v.id IS NULL, COALESCE(v.sort, 0), COALESCE(v.id, 0), c.sort";

using ReadingKey = std::tuple<bool, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// The key of a row whose kReadingKeyColumns start at `first`.
inline ReadingKey reading_key(const db::Statement& row, int first, std::int64_t chapter_id) {
  return {row.int64(first) != 0, row.int64(first + 1), row.int64(first + 2), row.int64(first + 3),
          chapter_id};
}

// Puts `rows` in the order of their keys, element i having keys[i].
template <class Row>
void sort_by_reading_key(std::vector<Row>& rows, const std::vector<ReadingKey>& keys) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, {}, [&](std::size_t i) { return keys[i]; });
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

struct OrderedChapter {
  std::int64_t id = 0;
  std::int64_t draft_id = 0;
  friend bool operator==(const OrderedChapter&, const OrderedChapter&) = default;
};

// Which volume a chapter is grouped under. The catalogue counts a volume of
// another draft as none; the book order of find_live_chapters takes the
// volume whatever its draft.
enum class VolumeMatch { OwnDraft, AnyDraft };

// The live chapters in reading order: drafts by sort and id; in a draft the
// volumes by sort and id, each with its chapters by sort and id, then the
// chapters in no volume (or in one that `match` does not take). `draft_id`:
// that live draft alone.
std::expected<std::vector<OrderedChapter>, AppError> read_reading_order(
    db::Connection& conn, std::optional<std::int64_t> draft_id,
    VolumeMatch match = VolumeMatch::OwnDraft);

// The ids of read_reading_order for one draft, as the catalogue lists them.
std::expected<std::vector<std::int64_t>, AppError> read_draft_order(db::Connection& conn,
                                                                    std::int64_t draft_id);

// A live chapter of one draft with its title and text, for callers that need
// its place, its title and its text from a single walk of the draft's rows.
// The views point into the DraftChapterRows that holds the row.
struct DraftChapterRow {
  std::int64_t id = 0;
  std::string_view title;
  std::string_view content;
  std::optional<std::int64_t> arc_id;
};

// The rows of one draft and the blocks their texts sit in: a long draft costs
// a few allocations for its texts rather than one per chapter, and none so
// big that freeing it makes the allocator sweep its free lists.
class DraftChapterRows {
 public:
  DraftChapterRows() = default;
  DraftChapterRows(std::vector<DraftChapterRow> rows, std::vector<std::unique_ptr<char[]>> text)
      : rows_(std::move(rows)), text_(std::move(text)) {}
  DraftChapterRows(DraftChapterRows&&) noexcept = default;
  DraftChapterRows& operator=(DraftChapterRows&&) noexcept = default;
  DraftChapterRows(const DraftChapterRows&) = delete;
  DraftChapterRows& operator=(const DraftChapterRows&) = delete;

  const DraftChapterRow* begin() const { return rows_.data(); }
  const DraftChapterRow* end() const { return rows_.data() + rows_.size(); }
  const DraftChapterRow* data() const { return rows_.data(); }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const DraftChapterRow& operator[](std::size_t i) const { return rows_[i]; }

 private:
  std::vector<DraftChapterRow> rows_;
  std::vector<std::unique_ptr<char[]>> text_;  // the blocks the views point into
};

enum class RowTexts { With, Without, TitlesOnly };

// The live chapters of `draft_id` in the order of read_draft_order, each
// row read once; empty when the draft is not live. Without texts the
// titles and contents stay empty and only ids and arcs are read; with
// titles only, the contents stay empty. An arc id
// that is not an integer fails as a damaged row.
std::expected<DraftChapterRows, AppError> read_draft_chapter_rows(db::Connection& conn,
                                                                  std::int64_t draft_id,
                                                                  RowTexts texts = RowTexts::With);

// The same rows with titles (RowTexts::TitlesOnly), kept per connection and
// shared while no chapter's place, title, draft or arc, no volume and no
// draft changed through it, nor anything through another connection. Read
// afresh inside a write transaction, whose changes could yet be taken back.
std::expected<std::shared_ptr<const DraftChapterRows>, AppError> kept_draft_chapter_titles(
    db::Connection& conn, std::int64_t draft_id);

}  // namespace quillstead::chapters
