#include "relation_scan/windows.h"

#include "text/utf8.h"

namespace quillstead::ai::relations {

namespace {

// The byte position after `n` characters from `pos`, or `end` when the text
// runs out first; `reached` tells which.
std::size_t advance_chars(std::string_view text, std::size_t pos, std::size_t end, std::size_t n,
                          bool& reached) {
  std::size_t count = 0;
  while (pos < end && count < n) {
    text::decode_utf8_fast(text, pos);
    ++count;
  }
  reached = count == n;
  return pos;
}

bool blank_between(std::string_view text, std::size_t pos, std::size_t end) {
  while (pos < end) {
    if (!text::is_white_space(text::decode_utf8_fast(text, pos))) return false;
  }
  return true;
}

}  // namespace

std::vector<TextWindow> split_into_windows(std::string_view text, std::size_t from, std::size_t to,
                                           std::size_t limit) {
  std::vector<TextWindow> out;
  if (to > text.size()) to = text.size();
  std::size_t pos = from;
  while (pos < to && !blank_between(text, pos, to)) {
    bool full = false;
    const std::size_t cut = advance_chars(text, pos, to, limit, full);
    std::size_t end = to;
    if (full && cut < to) {
      bool tail_long = false;
      advance_chars(text, cut, to, limit / 2 + 1, tail_long);
      if (tail_long) {
        // After the last line break inside the window, unless the only one
        // opens it.
        const std::size_t nl = text.substr(pos, cut - pos).rfind('\n');
        end = nl != std::string_view::npos && nl > 0 ? pos + nl + 1 : cut;
      }
    }
    if (!blank_between(text, pos, end)) out.push_back({pos, text.substr(pos, end - pos)});
    pos = end;
  }
  return out;
}

}  // namespace quillstead::ai::relations
