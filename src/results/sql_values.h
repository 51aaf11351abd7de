// One-value reads that these routines make often: a SELECT EXISTS(...) as a
// truth value and a COALESCE(...) count, each none-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "db/sqlite.h"

namespace quillstead::ai::results {

template <class... Args>
db::Result<bool> holds(db::Connection& conn, std::string_view sql, const Args&... args) {
  auto v = db::query_value<bool>(conn, sql, args...);
  if (!v) return std::unexpected(std::move(v.error()));
  return v->value_or(false);
}

template <class... Args>
db::Result<std::int64_t> count_of(db::Connection& conn, std::string_view sql, const Args&... args) {
  auto v = db::query_value<std::int64_t>(conn, sql, args...);
  if (!v) return std::unexpected(std::move(v.error()));
  return v->value_or(0);
}

}  // namespace quillstead::ai::results
