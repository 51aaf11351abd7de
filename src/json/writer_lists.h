// Members, arrays and nullable values for the text writer: the shapes that
// the large answers written as text repeat member after member.
#pragma once

#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/writer.h"

namespace quillstead::json {

inline void member(TextWriter& out, std::string_view name, std::string_view text) {
  out.key(name);
  out.string(text);
}

inline void member(TextWriter& out, std::string_view name, std::int64_t value) {
  out.key(name);
  out.integer(value);
}

// How an optional member with no value is written: left out or null.
enum class Absent { Omit, Null };

// A text or integer member that may have no value.
template <class T>
void optional_member(TextWriter& out, std::string_view name, const std::optional<T>& value,
                     Absent absent = Absent::Omit) {
  if (value) {
    if constexpr (std::is_integral_v<T>)
      member(out, name, static_cast<std::int64_t>(*value));
    else
      member(out, name, std::string_view(*value));
  } else if (absent == Absent::Null) {
    out.key(name);
    out.null();
  }
}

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

// A member holding one array of what `write` makes of each item.
template <std::ranges::input_range Items, class Write>
void array_member(TextWriter& out, std::string_view name, Items&& items, Write write) {
  out.key(name);
  array_of(out, std::forward<Items>(items), std::move(write));
}

template <std::ranges::input_range Numbers>
void integer_array(TextWriter& out, const Numbers& numbers) {
  array_of(out, numbers, [](TextWriter& o, auto n) { o.integer(static_cast<std::int64_t>(n)); });
}

}  // namespace quillstead::json
