// Arrays and nullable numbers for the text writer: the shapes that the large
// answers written as text repeat member after member.
#pragma once

#include <cstdint>
#include <optional>
#include <ranges>

#include "json/writer.h"

namespace quillstead::json {

inline void optional_integer(TextWriter& out, const std::optional<std::int64_t>& value) {
  if (value)
    out.integer(*value);
  else
    out.null();
}

// One array of what `write` makes of each item.
template <std::ranges::input_range Items, class Write>
void array_of(TextWriter& out, Items&& items, Write write) {
  out.begin_array();
  for (auto&& item : items) write(out, item);
  out.end_array();
}

template <std::ranges::input_range Numbers>
void integer_array(TextWriter& out, const Numbers& numbers) {
  array_of(out, numbers, [](TextWriter& o, auto n) { o.integer(static_cast<std::int64_t>(n)); });
}

}  // namespace quillstead::json
