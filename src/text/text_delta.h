// The line-level delta between two versions of a chapter text, and the
// carrying of a span of the old text onto the new one.
//
// Everything here counts UTF-8 bytes, except the loose map's segments, which
// count positions in the list of letters and digits of the whole text. Callers
// holding UTF-16 or character offsets convert them at the edge. Both functions
// are pure. A strict delta keeps no reference to its texts; a loose one reads
// the lines a span touches when it maps it, so both texts must outlive it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace quillstead::text {

// Old letters and digits [old_start, old_end) reappear, in order and without
// gaps, from new position new_start on.
struct AlnumSegment {
  std::size_t old_start = 0;
  std::size_t old_end = 0;
  std::size_t new_start = 0;
  friend bool operator==(const AlnumSegment&, const AlnumSegment&) = default;
};

// Letters and digits are found by decoding the one line a position falls in,
// so a delta holds no table of every character of both texts.
struct AlnumMap {
  std::string_view old_text;
  std::string_view new_text;
  std::vector<std::size_t> old_key_start;  // per line: letters and digits before it
  std::vector<std::size_t> new_key_start;
  std::vector<AlnumSegment> segments;  // by old_start, never overlapping
};

struct TextDelta {
  std::vector<text::ByteRange> old_lines;  // line feeds belong to no line
  std::vector<text::ByteRange> new_lines;
  std::vector<std::optional<std::size_t>> old_to_new;  // one-to-one, may cross
  std::vector<std::optional<std::size_t>> new_to_old;
  std::vector<text::ByteRange> new_changed;  // maximal runs of unpaired lines
  std::vector<text::ByteRange> old_changed;
  std::vector<bool> old_unchanged;    // paired and byte-identical
  std::optional<AlnumMap> alnum_map;  // loose deltas only
};

// `loose` compares lines by their letters and digits instead of their bytes,
// so punctuation and spacing edits keep lines paired, and adds the map that
// follows letters into split or merged lines.
TextDelta text_delta(std::string_view old_text, std::string_view new_text, bool loose);

// While one lives on a thread, text_delta there keeps what it works out for
// a non-empty old text and hands out a copy, pointed at the caller's texts,
// when the same two texts come again: preparing an analysis run compares an
// edited chapter with its baseline in several places. Past `kept_bytes` of
// kept texts it keeps no more. Not to be moved to another thread.
class DeltaMemo {
 public:
  explicit DeltaMemo(std::size_t kept_bytes = std::size_t{64} << 20);
  ~DeltaMemo();
  DeltaMemo(const DeltaMemo&) = delete;
  DeltaMemo& operator=(const DeltaMemo&) = delete;

  struct Store;

 private:
  std::unique_ptr<Store> store_;
  Store* previous_;  // the memo this one stands in for until it ends
};

// The new span of an old byte span, or none when it cannot be carried with
// confidence. Carried through the loose map, the result is trimmed to the
// first and last letter or digit of the span.
std::optional<text::ByteRange> map_span_through_delta(const TextDelta& delta, text::ByteRange span);

// The text's letters and digits in order: the loose key of a line.
std::string keep_alphanumeric(std::string_view text);
// keep_alphanumeric(a) == keep_alphanumeric(b), without building either.
bool same_alphanumeric(std::string_view a, std::string_view b);

}  // namespace quillstead::text
