// Rows read inside SQLite: the aggregate "qs_rows(a, b, …)" hands each row's
// values to the sink taking rows on this thread, in the order the query
// visits them, without a step and a column call per value. For long walks
// of small rows, where those calls cost more than reading the rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillstead::db {

// One row's values, read as a statement's columns are; valid only during
// the sink's call.
class RowValues {
 public:
  explicit RowValues(sqlite3_value** values) : values_(values) {}
  int column_type(int i) const { return sqlite3_value_type(values_[i]); }
  bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }
  std::int64_t int64(int i) const { return sqlite3_value_int64(values_[i]); }
  std::optional<std::int64_t> optional_int64(int i) const {
    if (is_null(i)) return std::nullopt;
    return int64(i);
  }
  std::string_view text_view(int i) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(values_[i]));
    const int n = sqlite3_value_bytes(values_[i]);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
  }

 private:
  sqlite3_value** values_;
};

class RowSink {
 public:
  // False stops the query, which then fails.
  virtual bool take(const RowValues& row) = 0;

 protected:
  ~RowSink() = default;
};

// While it stands, `sink` takes the rows of "qs_rows" run on this thread;
// without one the query fails.
class TakingRows {
 public:
  explicit TakingRows(RowSink& sink);
  ~TakingRows();
  TakingRows(const TakingRows&) = delete;
  TakingRows& operator=(const TakingRows&) = delete;

 private:
  RowSink* previous_;
};

}  // namespace quillstead::db
