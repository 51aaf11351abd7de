// Reading a JSON array with the reader of one element: every element must
// read, and the first that does not is the list's problem, unchanged. And
// the other way: a list written as an array, one element per item.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "json/args.h"
#include "json/value.h"

namespace quillstead::json {

// `read` takes one element and answers a T or the problem text; anything
// but an array is "invalid type: …, expected a sequence".
template <class T, class Read>
std::expected<std::vector<T>, std::string> read_list(const Json& v, Read read) {
  if (!v.is_array()) return std::unexpected(unexpected_value_text(v, "a sequence", false));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto item = read(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

// The array of `write(item)` for every item, in order.
template <class Range, class Write>
OrderedJson list_json(const Range& items, Write write) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

}  // namespace quillstead::json
