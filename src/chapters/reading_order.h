// The catalogue's reading order of chapters (volume sort, volume id, chapter
// sort, chapter id; chapters without a volume last), applied in memory. A
// query that reads whole chapter texts selects these keys instead of sorting:
// SQLite's sort would carry every row, texts and all, through its sorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "db/sqlite.h"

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

}  // namespace quillstead::chapters
