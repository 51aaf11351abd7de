// Counting and cutting the texts of a plan prompt by code points.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/utf8.h"

namespace quillstead::commands::story_weave_plan {

inline std::size_t chars(std::string_view text) { return text::char_count(text); }

// The first `n` code points of `text`, cut without a mark.
inline std::string_view first_chars(std::string_view text, std::size_t n) {
  auto cut = text::byte_of_char(text, text::CharOffset{n});
  return cut ? text.substr(0, cut->value) : text;
}

}  // namespace quillstead::commands::story_weave_plan
