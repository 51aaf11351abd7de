// The two JSON value types of the program. Values read from text are Json,
// whose objects keep their keys in byte order and find them in log time.
// Everything the program writes (answers, events, stored and hashed records)
// is built as OrderedJson, whose objects keep the order in which the code
// adds members: that order is the record's declared order, byte for byte.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillstead::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text with non-ASCII written raw; bytes that are not UTF-8 are
// replaced rather than thrown, since paths and page texts may hold them.
inline std::string compact_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}
inline std::string compact_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quillstead::json
