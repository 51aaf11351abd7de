// Reading a row's columns with the type the schema gives them: a value of
// another type is a damaged row, reported in the library's own words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "inspiration/store.h"

namespace quillstead::inspiration {

inline InspirationError bad_column(const db::Statement& row, int column, std::string_view wanted) {
  return InspirationError::database("第 " + std::to_string(column) + " 列（" +
                                    row.column_name(column) + "）应为" + std::string(wanted) +
                                    "，实为 " + std::string(db::column_type_name(row, column)));
}

inline Result<std::int64_t> int_col(const db::Statement& row, int i) {
  if (row.column_type(i) != SQLITE_INTEGER) return std::unexpected(bad_column(row, i, "整数"));
  return row.int64(i);
}

inline Result<std::string> text_col(const db::Statement& row, int i) {
  if (row.column_type(i) != SQLITE_TEXT) return std::unexpected(bad_column(row, i, "文字"));
  return row.text(i);
}

// NULL as none, any other value through `Read`.
template <class T, Result<T> (*Read)(const db::Statement&, int)>
Result<std::optional<T>> opt_col(const db::Statement& row, int i) {
  if (row.is_null(i)) return std::optional<T>{};
  auto v = Read(row, i);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

inline Result<std::optional<std::string>> opt_text_col(const db::Statement& row, int i) {
  return opt_col<std::string, text_col>(row, i);
}

inline Result<std::optional<std::int64_t>> opt_int_col(const db::Statement& row, int i) {
  return opt_col<std::int64_t, int_col>(row, i);
}

// Keeps the first failure of a row's reads; `out` is set only before one.
template <class T>
bool take(Result<T>&& r, T& out, std::optional<InspirationError>& err) {
  if (err) return false;
  if (!r) {
    err = std::move(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

}  // namespace quillstead::inspiration
