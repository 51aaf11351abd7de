// Small pieces shared by the materials records' JSON readers and writers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::materials::record_json {

// Taken by value: a caller that is done with the value moves it in.
template <class T>
json::OrderedJson or_null(std::optional<T> value) {
  return value ? json::OrderedJson(std::move(*value)) : json::OrderedJson(nullptr);
}

// A JSON array of `write(item)` for each item, in order.
template <class Range, class Write>
json::OrderedJson array_of(const Range& items, Write write) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

inline json::OrderedJson text_array(const std::vector<std::string>& texts) {
  return array_of(texts, [](const std::string& t) { return json::OrderedJson(t); });
}

// The members of one stored row, each read by a reader that may fail: the
// first failure is kept and the row's record is refused with it.
class RowFields {
 public:
  template <class M, class T>
  RowFields& take(M& member, std::expected<T, AppError>&& value) {
    if (fault_) return *this;
    if (value)
      member = std::move(*value);
    else
      fault_ = std::move(value.error());
    return *this;
  }
  template <class R>
  std::expected<R, AppError> record(R&& record) {
    if (fault_) return std::unexpected(std::move(*fault_));
    return std::forward<R>(record);
  }

 private:
  std::optional<AppError> fault_;
};

}  // namespace quillstead::materials::record_json
