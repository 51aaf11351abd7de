// JSON text nested without bound, as a hostile page sends it.
#pragma once

#include <cstddef>
#include <string>

namespace quillstead::testing {

// A value `depth` containers deep: arrays, or objects keyed "a".
inline std::string nested_json(std::size_t depth, bool objects) {
  std::string out;
  out.reserve(depth * 6);
  for (std::size_t i = 1; i < depth; ++i) out += objects ? R"({"a":)" : "[";
  out += objects ? "{}" : "[]";
  out.append(depth - 1, objects ? '}' : ']');
  return out;
}

}  // namespace quillstead::testing
