// What a reader shows of one stored mention: its span in the editor's unit
// and a short quote of its own line. Both take the character offsets of the
// mention index and never fail; offsets that no longer fit the text (a stale
// index) clamp to its end.
#pragma once

#include <array>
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

// Several mentions of one text, asked in start order: the text is walked
// forward once for all of them, so each costs the stretch since the last
// start and its own neighbourhood rather than the whole text. The answers
// are those of the functions above; a start before the last one asked walks
// again from the top.
class MentionWalk {
 public:
  explicit MentionWalk(std::string_view text) : text_(text) {}

  Utf16Span span(std::size_t start, std::size_t end);
  std::string quote(std::size_t start, std::size_t end);
  // 1 plus the line breaks among the first `start` characters.
  std::size_t line_of(std::size_t start);

  static constexpr std::size_t kBefore = 32;
  static constexpr std::size_t kAfter = 56;

 private:
  struct Point {
    std::size_t pos = 0;  // byte
    std::size_t chars = 0;
    std::size_t units = 0;  // UTF-16
  };
  // Moves `p` forward to character `chars`, or to the end of the text.
  void advance(Point& p, std::size_t chars) const;
  void seek(std::size_t chars);

  std::string_view text_;
  Point at_;
  std::size_t lines_ = 1;
  Point line_start_;  // where the line holding `at_` starts
  // The byte offset of each of the last characters walked, by character % size.
  std::array<std::size_t, kBefore + 1> recent_{};
};

}  // namespace quillstead::mentions
