// UTF-8 text positions. Byte offsets, character (code point) offsets and
// UTF-16 offsets are different units; each has its own type, and the
// conversions between them refuse a position that falls inside a character
// or between the two halves of a surrogate pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::text {

struct ByteOffset {
  std::size_t value = 0;
  friend auto operator<=>(const ByteOffset&, const ByteOffset&) = default;
};
struct CharOffset {
  std::size_t value = 0;
  friend auto operator<=>(const CharOffset&, const CharOffset&) = default;
};
struct Utf16Offset {
  std::size_t value = 0;
  friend auto operator<=>(const Utf16Offset&, const Utf16Offset&) = default;
};

struct ByteRange {
  ByteOffset start;
  ByteOffset end;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Decodes the character at `pos` and advances `pos` past it. A malformed
// sequence yields U+FFFD and advances one byte, so every loop terminates.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
// The same result, with the one- and three-byte forms of Chinese text
// inlined for loops over a whole chapter.
inline char32_t decode_utf8_fast(std::string_view t, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(t[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  if ((b0 & 0xF0) == 0xE0 && pos + 2 < t.size()) {
    const auto b1 = static_cast<unsigned char>(t[pos + 1]);
    const auto b2 = static_cast<unsigned char>(t[pos + 2]);
    if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
      const char32_t cp =
          (char32_t{b0 & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | char32_t{b2 & 0x3Fu};
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        pos += 3;
        return cp;
      }
    }
  }
  // Through a copy, so that the caller's position never has its address
  // taken and stays in a register over a whole-chapter loop.
  std::size_t at = pos;
  const char32_t cp = decode_utf8(t, at);
  pos = at;
  return cp;
}
void append_utf8(std::string& out, char32_t cp);
// The character's bytes in `out`, as a view into it.
using Utf8Bytes = std::array<char, 4>;
std::string_view encode_utf8(char32_t cp, Utf8Bytes& out);

// True at 0, at the end, and before the first byte of every character.
bool is_char_boundary(std::string_view text, std::size_t byte);

std::size_t char_count(std::string_view text);
// The blocks plain_char_count numbers, in bytes.
inline constexpr std::size_t kPlainBlock = 64;
// For a text of ASCII and whole three-byte characters only, without an
// overlong or surrogate lead (nearly every chapter): char_count, taken
// sixteen bytes at a time, and into `blocks` the count before every
// kPlainBlock-byte block. None for any other text, `blocks` then empty.
std::optional<std::size_t> plain_char_count(std::string_view text,
                                            std::vector<std::size_t>* blocks = nullptr);
std::size_t utf16_length(std::string_view text);
inline std::size_t utf16_units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

std::optional<ByteOffset> byte_of_char(std::string_view text, CharOffset at);
std::optional<ByteOffset> byte_of_utf16(std::string_view text, Utf16Offset at);
std::optional<CharOffset> char_of_byte(std::string_view text, ByteOffset at);
std::optional<Utf16Offset> utf16_of_byte(std::string_view text, ByteOffset at);

// The Unicode White_Space property: U+0009–U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp);
// Unicode Alphabetic or Numeric (general categories Nd, Nl, No).
bool is_letter_or_digit(char32_t cp);
bool has_letter_or_digit(std::string_view text);

std::string_view trim_white(std::string_view text);
std::string_view trim_white_end(std::string_view text);
bool is_blank(std::string_view text);

// Well-formed UTF-8 throughout (no stray, overlong or surrogate sequence).
bool is_valid_utf8(std::string_view text);
// `bytes` as UTF-8, each malformed byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Full Unicode lower-case mapping.
std::string to_lower(std::string_view text);

}  // namespace quillstead::text
