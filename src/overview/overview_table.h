// The appearance table: the people of the book against the chapters of one
// draft grouped into at most 40 columns, counted from the mention index in
// one pass over each statement's rows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"

namespace quillstead::overview {

inline constexpr std::size_t kMaxOverviewColumns = 40;

// The chapters per column for `n` chapters: n / 40 rounded up (0 for none).
std::size_t overview_column_width(std::size_t n);

// Ordinals `from`…`to` of the draft's chapters, 1-based and inclusive.
struct OverviewRange {
  std::int64_t from = 1;
  std::int64_t to = 1;
};

// The most chapters one ranged table answers for.
inline constexpr std::int64_t kMaxOverviewRange = 200;

inline constexpr std::string_view kOverviewRangeInvalid =
    "出场区间无效：from 从 1 起，to 不能小于 from";
inline constexpr std::string_view kOverviewRangeTooLong = "出场区间一次最多 200 章";

// The range as asked, or the text that refuses it.
std::expected<OverviewRange, std::string> check_overview_range(std::int64_t from, std::int64_t to);

struct OverviewRequest {
  std::int64_t draft_id = 1;
  bool detailed = false;
  // A ranged table: the detailed rows with their first and last ordinals and
  // their appearances inside the range only, the columns without their
  // chapter lists, and the range's chapter ids, arcs and titles. The range is
  // cut at the draft's last chapter.
  std::optional<OverviewRange> range = std::nullopt;
};

// The table's JSON, keys in their order, into `out`; on a failure `out` is
// to be dropped.
std::expected<void, AppError> write_overview_table(db::Connection& conn,
                                                   const OverviewRequest& request,
                                                   json::TextWriter& out);

inline constexpr std::string_view kPersonNotFound = "找不到这个人物";

// Sets the hidden flag of a live person card; any other card is kPersonNotFound.
std::expected<void, AppError> set_overview_hidden(db::Connection& conn, std::int64_t entity_id,
                                                  bool hidden);

}  // namespace quillstead::overview
