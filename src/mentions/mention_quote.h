// What a reader shows of one stored mention: its span in the editor's unit
// and a short quote of its own line. Both take the character offsets of the
// mention index and never fail; offsets that no longer fit the text (a stale
// index) clamp to its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillstead::mentions {

struct Utf16Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Utf16Span&, const Utf16Span&) = default;
};

// Each character offset becomes the UTF-16 code units before that character;
// an offset at or past the text's end becomes its whole UTF-16 length.
Utf16Span char_span_to_utf16(std::string_view text, std::size_t start, std::size_t end);

// The mention's line: at most 32 characters before it and 56 after it, the
// joined text trimmed of white space, "…" where the line goes on past either
// window. The mention covers at least the character at `start`; a start at
// or past the end gives "".
std::string mention_quote(std::string_view text, std::size_t start, std::size_t end);

}  // namespace quillstead::mentions
