// Small pieces shared by the materials records' JSON readers and writers.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace quillstead::materials::record_json
