#include "chapters/word_count.h"

#include <gtest/gtest.h>

namespace quillstead::chapters {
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
  };
  for (const auto& c : cases) EXPECT_EQ(count_visible_chars(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quillstead::chapters
