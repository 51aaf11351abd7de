// Character tests over UTF-8 text, decoded as it goes.
#pragma once

#include <string_view>

#include "text/utf8.h"

namespace quillstead::text {

// Whether the text holds `a` or `b`; stops at the first one.
inline bool contains_either_char(char32_t a, char32_t b, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = decode_utf8_fast(text, pos);
    if (cp == a || cp == b) return true;
  }
  return false;
}

}  // namespace quillstead::text
