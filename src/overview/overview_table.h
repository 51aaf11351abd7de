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

struct OverviewRequest {
  std::int64_t draft_id = 1;
  bool detailed = false;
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
