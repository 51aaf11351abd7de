// The span and quote of a mention computed the plain way, over the whole
// text decoded into characters, for tests to hold the program's reading of
// the same mention against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mentions/mention_quote.h"
#include "text/utf8.h"

namespace quillstead::testing {

struct PlainText {
  explicit PlainText(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
      bytes.push_back(pos);
      chars.push_back(text::decode_utf8(text, pos));
    }
    bytes.push_back(text.size());
    whole = text;
  }
  std::size_t units_before(std::size_t c) const {
    std::size_t units = 0;
    for (std::size_t i = 0; i < std::min(c, chars.size()); ++i)
      units += chars[i] >= 0x10000 ? 2 : 1;
    return units;
  }
  mentions::Utf16Span span(std::size_t start, std::size_t end) const {
    return {units_before(start), units_before(end)};
  }
  std::size_t line_of(std::size_t start) const {
    return 1 + static_cast<std::size_t>(
                   std::count(chars.begin(), chars.begin() + std::min(start, chars.size()), U'\n'));
  }
  std::string quote(std::size_t start, std::size_t end) const {
    const std::size_t n = chars.size();
    if (start >= n) return {};
    const std::size_t stop = std::min(std::max(end, start + 1), n);
    std::size_t first = start;
    while (first > 0 && chars[first - 1] != U'\n') --first;
    std::size_t last = stop;
    while (last < n && chars[last] != U'\n') ++last;
    const bool before = start - first > 32;
    const bool after = last - stop > 56;
    const std::size_t from = before ? start - 32 : first;
    const std::size_t to = after ? stop + 56 : last;
    std::string out = before ? "…" : "";
    out += text::trim_white(whole.substr(bytes[from], bytes[to] - bytes[from]));
    if (after) out += "…";
    return out;
  }

  std::vector<char32_t> chars;
  std::vector<std::size_t> bytes;  // of each character, then of the end
  std::string_view whole;
};

}  // namespace quillstead::testing
