// Small text helpers of the screenplay code.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/utf8.h"

namespace quillstead::script {

// Not blank once trimmed, no LF or CR anywhere, and at most `max` characters
// counted over the text as given.
bool is_single_line(std::string_view text, std::size_t max);

// Every CR LF pair, then every remaining CR or LF, becomes one space.
std::string flatten_line_breaks(std::string_view text);

// The byte range that [start, end) in UTF-16 units covers; none when end is
// before start, an offset splits a surrogate pair, or the text is shorter.
std::optional<text::ByteRange> char_limit_offset(std::string_view text, std::uint64_t start,
                                                 std::uint64_t end);

// "第" + the ordinal in Chinese numerals + "集", with " · " and the title
// stripped of a leading chapter ordinal when anything is left of it.
std::string episode_number_of_title(std::uint64_t ordinal, std::string_view title);

// The byte range of the number in a leading "第" + number + `unit` (white
// space allowed around the number): ASCII, full-width or Chinese numerals
// only; their value is not read.
std::optional<std::pair<std::size_t, std::size_t>> find_ordinal_number(std::string_view text,
                                                                       std::string_view unit);

// The title behind such an ordinal and the separators after it; none when
// the title does not begin with one.
std::optional<std::string> strip_ordinal_prefix(std::string_view title, std::string_view unit);

// Whether the character is one of those of `set` (a UTF-8 text).
bool char_in_set(std::string_view set, char32_t c);

// The same test for a list read once, in one step per character.
class CharList {
 public:
  explicit CharList(std::string_view list);
  bool has(char32_t c) const {
    return c < kPlane ? plane_.test(c) : rest_.find(c) != std::u32string::npos;
  }

 private:
  static constexpr char32_t kPlane = 0x10000;
  std::bitset<kPlane> plane_;
  std::u32string rest_;
};

// 1 → 一, 10 → 十, 21 → 二十一, 105 → 一百零五.
std::string chinese_numeral(std::uint64_t n);

}  // namespace quillstead::script
