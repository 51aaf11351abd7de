#include "text/word_count.h"

#include <gtest/gtest.h>

#include <random>

#include "text/utf8.h"

namespace quillstead::text {
namespace {

TEST(CountVisibleChars, CountsCodePointsThatAreNotWhiteSpace) {
  const struct {
    const char* text;
    std::int64_t want;
  } cases[] = {
      {"", 0},
      {"张三说：你好。", 7},
      {"a\tb\nc\rd\ve\ff", 6},
      {"\u0085\u00A0\u1680\u2000\u2003\u200A\u2028\u2029\u202F\u205F\u3000", 0},
      {"\u200B\uFEFF", 2},  // zero-width space and BOM are not white space
      {"😀 𠀀", 2},          // outside the BMP: one character each
      {"  第一章  ", 3},
      {"天地玄 黄宇", 5},
      {"天地玄\u3000黄宇", 5},
      {"\u3000\u00A0\t\n\u3000", 0},
      {"a\u200Bb", 3},
      {"\u180E", 1},        // Mongolian vowel separator left the White_Space set
      {"hello", 5},         // no word splitting
      {"\xE4\xB8", 2},      // a cut ideograph: two replacement characters
      {"\xE4\xB8\x41", 3},  // a bad continuation: U+FFFD for each stray byte, then the letter
  };
  for (const auto& c : cases) EXPECT_EQ(count_visible_chars(c.text), c.want) << c.text;
}

// The fast paths must agree with the plain decode on any bytes, malformed
// ones included.
TEST(CountVisibleChars, AgreesWithThePlainDecodeOnArbitraryBytes) {
  const std::string pieces[] = {
      "字",           "\u3000",       " ",    "a",        "\n",           "😀",        "\u2028",
      "\u00A0",       "\xE4",         "\xB8", "\xE9\xBF", "\xED\xA0\x80", "\xF0\x9F", "\xC0\xAF",
      "\xE2\x80\x80", "\xE2\x80\x8B", "\xFF"};
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += pieces[pick(rng)];
    std::int64_t want = 0;
    for (std::size_t pos = 0; pos < text.size();)
      want += !text::is_white_space(text::decode_utf8(text, pos));
    ASSERT_EQ(count_visible_chars(text), want) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quillstead::text
