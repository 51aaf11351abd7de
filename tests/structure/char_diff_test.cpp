#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "structure/reanchor.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

std::string utf8(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

// The text as decode_utf8 reads it (a malformed byte is one U+FFFD),
// written back as well-formed UTF-8.
std::string as_decoded(std::string_view bytes) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < bytes.size();) chars += text::decode_utf8(bytes, pos);
  return utf8(chars);
}

// A text measures to the characters decode_utf8 reads from it, malformed
// three-byte forms among well-formed ones at either place of a pair of
// characters, near the end of the text and across the 64-character strides.
TEST(DiffTextChars, MeasuresMalformedBytesAsTheDecoderReadsThem) {
  const std::vector<std::string> pieces = {
      "\xE0\x80\x80",      // overlong
      "\xE0\x9F\xBF",      // overlong, just below U+0800
      "\xED\xA0\x80",      // a surrogate
      "\xED\xBF\xBF",      // a surrogate
      "\xE7\x94",          // cut short
      "\x94\xB2",          // continuation bytes alone
      "\xF0\x9F\x98\x80",  // outside the Basic Multilingual Plane
      "\xEF\xBF\xBD",      // U+FFFD itself
      "\xE0\xA0\x80",      // U+0800, the first three-byte form
      "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
      "\xEE\x80\x80",      // U+E000, just above them
      "a",
  };
  for (std::size_t shift = 0; shift < 2; ++shift)
    for (std::size_t at : {0, 1, 62, 63, 64, 65, 126}) {
      for (const auto& piece : pieces) {
        std::string text(shift, 'x');
        for (std::size_t i = 0; i < at; ++i) text += "甲";
        text += piece;
        for (std::size_t i = 0; i < 70; ++i) text += "乙";
        for (const std::string& t : {text, text.substr(0, text.size() - 3 * 69)}) {
          const std::string decoded = as_decoded(t);
          const std::size_t n = text::char_count(t);
          const auto runs = diff_text_chars(t, decoded);
          ASSERT_TRUE(runs) << at << " " << piece;
          const std::vector<MatchedCharRun> whole = {{0, n, 0}};
          EXPECT_EQ(*runs, whole) << shift << " " << at << " " << piece;
        }
      }
    }
}

// One character replaced by one that differs from it in a single bit of its
// code point is an edit there, at every place of a pair and next to the
// blocks in which shared runs are compared.
TEST(DiffTextChars, EveryBitOfAThreeByteCharacterCounts) {
  constexpr std::size_t kLength = 80;
  const std::u32string base(kLength, U'甲');
  for (std::size_t at : {0, 1, 14, 15, 16, 17, 31, 32, 33, 46, 47, 63, 64, 78, 79}) {
    for (int bit = 0; bit < 16; ++bit) {
      std::u32string before = base;
      std::u32string after = base;
      before[at] = U'\u4E00';
      after[at] = U'\u4E00' ^ (char32_t{1} << bit);
      const auto runs = diff_text_chars(utf8(before), utf8(after));
      ASSERT_TRUE(runs);
      std::vector<MatchedCharRun> want;
      if (at > 0) want.push_back({0, at, 0});
      if (at + 1 < kLength) want.push_back({at + 1, kLength, at + 1});
      EXPECT_EQ(*runs, want) << at << " " << bit;
    }
  }
}

}  // namespace
}  // namespace quillstead::ai::structure
