#include "mentions/mention_quote.h"

#include <algorithm>
#include <vector>

#include "text/utf8.h"

namespace quillstead::mentions {

namespace {

constexpr std::size_t kQuoteBefore = 32;
constexpr std::size_t kQuoteAfter = 56;
constexpr std::string_view kEllipsis = "…";

}  // namespace

Utf16Span char_span_to_utf16(std::string_view text, std::size_t start, std::size_t end) {
  Utf16Span out;
  bool start_set = false;
  bool end_set = false;
  std::size_t chars = 0;
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size() && !(start_set && end_set);) {
    if (!start_set && chars == start) out.start = units, start_set = true;
    if (!end_set && chars == end) out.end = units, end_set = true;
    units += text::utf16_units(text::decode_utf8_fast(text, pos));
    ++chars;
  }
  if (!start_set) out.start = units;
  if (!end_set) out.end = units;
  return out;
}

std::string mention_quote(std::string_view text, std::size_t start, std::size_t end) {
  // Byte offset of every character start, and of the end, so that the cuts
  // below count characters and never split one.
  std::vector<std::size_t> at;
  for (std::size_t pos = 0; pos < text.size();) {
    at.push_back(pos);
    text::decode_utf8_fast(text, pos);
  }
  const std::size_t count = at.size();
  at.push_back(text.size());
  if (start >= count) return {};
  const std::size_t stop = std::min(std::max(end, start + 1), count);

  std::size_t line_start = start;
  while (line_start > 0 && text[at[line_start - 1]] != '\n') --line_start;
  std::size_t line_end = stop;
  while (line_end < count && text[at[line_end]] != '\n') ++line_end;

  const bool cut_before = start - line_start > kQuoteBefore;
  const bool cut_after = line_end - stop > kQuoteAfter;
  const std::size_t from = cut_before ? start - kQuoteBefore : line_start;
  const std::size_t to = cut_after ? stop + kQuoteAfter : line_end;
  std::string out;
  if (cut_before) out += kEllipsis;
  out += text::trim_white(text.substr(at[from], at[to] - at[from]));
  if (cut_after) out += kEllipsis;
  return out;
}

}  // namespace quillstead::mentions
