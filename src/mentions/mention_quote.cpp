/*
 * Walks UTF-8 text one character at a time and counts bytes, characters and UTF-16 units together,
 * so one pass yields spans, line numbers and quotes. seek brings the shared position to the start
 * asked for, noting line starts and recent byte offsets on the way. What lies beyond the start is
 * walked on a copy, so the next mention can go on from there.
 */
#include "mentions/mention_quote.h"

#include <algorithm>

#include "text/utf8.h"

namespace quillstead::mentions {

namespace {

constexpr std::string_view kEllipsis = "…";

}  // namespace

Utf16Span char_span_to_utf16(std::string_view text, std::size_t start, std::size_t end) {
  return MentionWalk(text).span(start, end);
}

std::string mention_quote(std::string_view text, std::size_t start, std::size_t end) {
  return MentionWalk(text).quote(start, end);
}

void MentionWalk::advance(Point& p, std::size_t chars) const {
  while (p.chars < chars && p.pos < text_.size()) {
    p.units += text::utf16_units(text::decode_utf8_fast(text_, p.pos));
    ++p.chars;
  }
}

void MentionWalk::seek(std::size_t chars) {
  if (chars < at_.chars) *this = MentionWalk(text_);
  while (at_.chars < chars && at_.pos < text_.size()) {
    // Noted before the step, so at character 100 the 33 slots hold the offsets of characters 67 to
    // 99. quote then needs character 68, found in slot 68 % 33 = 2.
    recent_[at_.chars % recent_.size()] = at_.pos;
    const bool line_break = text_[at_.pos] == '\n';
    at_.units += text::utf16_units(text::decode_utf8_fast(text_, at_.pos));
    ++at_.chars;
    if (line_break) ++lines_, line_start_ = at_;
  }
}

Utf16Span MentionWalk::span(std::size_t start, std::size_t end) {
  seek(std::min(start, end));
  Point far = at_;
  advance(far, std::max(start, end));
  return start <= end ? Utf16Span{at_.units, far.units} : Utf16Span{far.units, at_.units};
}

std::size_t MentionWalk::line_of(std::size_t start) {
  seek(start);
  return lines_;
}

std::string MentionWalk::quote(std::size_t start, std::size_t end) {
  seek(start);
  if (at_.pos >= text_.size()) return {};
  // The mention holds at least the character at `start`.
  Point stop = at_;
  // An end at or before the start still covers one character, and line breaks inside the mention
  // do not stop this walk.
  advance(stop, std::max(end, start + 1));
  // The rest of the line, up to one character past the window.
  Point to = stop;
  while (to.chars - stop.chars < kAfter && to.pos < text_.size() && text_[to.pos] != '\n')
    advance(to, to.chars + 1);
  const bool cut_after = to.pos < text_.size() && text_[to.pos] != '\n';

  const bool cut_before = start - line_start_.chars > kBefore;
  const std::size_t from =
      cut_before ? recent_[(start - kBefore) % recent_.size()] : line_start_.pos;
  std::string out;
  if (cut_before) out += kEllipsis;
  out += text::trim_white(text_.substr(from, to.pos - from));
  if (cut_after) out += kEllipsis;
  return out;
}

}  // namespace quillstead::mentions
