// Small pieces shared by the materials records' JSON readers and writers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/args.h"
#include "json/value.h"

namespace quillstead::materials::record_json {

template <class T>
json::OrderedJson or_null(const std::optional<T>& value) {
  return value ? json::OrderedJson(*value) : json::OrderedJson(nullptr);
}

inline json::OrderedJson text_array(const std::vector<std::string>& texts) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

// An array whose every element `read` turns into a T, or the first problem.
template <class T, class Read>
std::expected<std::vector<T>, std::string> read_list(const json::Json& v, Read read) {
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, "a sequence", false));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto item = read(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace quillstead::materials::record_json
