// One JSON value with only white space around it (no byte-order mark),
// refusing an object that names a key twice (nlohmann's own parser silently
// keeps the last one), or nesting deeper than kMaxJsonDepth.
#pragma once

#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillstead::text {

// Far deeper than any record the program writes.
inline constexpr std::size_t kMaxJsonDepth = 512;

std::expected<nlohmann::json, std::string> parse_json_no_duplicates(std::string_view text);

// An integer of type T written without fraction or exponent (the parser keeps
// those as floating point), within T's range; none otherwise.
template <class T>
std::optional<T> strict_integer(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto x = v.get<std::uint64_t>();
    if (x <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(x);
  } else if (v.is_number_integer()) {
    auto x = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max())
        return static_cast<T>(x);
    } else {
      if (x >= 0 && static_cast<std::uint64_t>(x) <= std::numeric_limits<T>::max())
        return static_cast<T>(x);
    }
  }
  return std::nullopt;
}

}  // namespace quillstead::text
