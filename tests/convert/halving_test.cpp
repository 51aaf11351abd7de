#include "convert/halving.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace quillstead::convert {
namespace halving_test {
namespace {

using Halves = std::optional<std::pair<std::string, std::string>>;

TEST(SplitTextInHalf, CutsAtTheLineFeedNearestBeforeTheMiddle) {
  struct Case {
    const char* name;
    std::string text;
    Halves halves;
  };
  const Case cases[] = {
      {"two equal lines", "林照上山。\n陆衡收徒。", std::pair{"林照上山。", "陆衡收徒。"}},
      {"only line feed after the middle", "甲乙丙丁戊己\n庚", std::pair{"甲乙丙丁戊己", "庚"}},
      {"line feeds all before the middle", "甲\n乙\n丙丁戊己庚辛壬癸",
       std::pair{"甲\n乙", "丙丁戊己庚辛壬癸"}},
      {"no line feed", "甲乙丙丁", std::nullopt},
      {"line feeds only at the ends", "\n甲乙丙丁\n", std::nullopt},
      // The first character is the only line feed before the middle, and
      // no other is tried.
      {"first character is the cut", "\n甲乙丙丁戊己\n庚", std::nullopt},
      {"carriage return stays in the first half", "林照上山。\r\n陆衡收徒。",
       std::pair{"林照上山。\r", "陆衡收徒。"}},
      {"second half keeps its blanks", "林照上山。\n  陆衡收徒",
       std::pair{"林照上山。", "  陆衡收徒"}},
      {"blank second half", "林照上山了\n   ", std::nullopt},
      // The middle byte falls inside 乙; it moves on to the next boundary.
      {"middle inside a character", "a\n甲乙", std::pair{"a", "甲乙"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text_in_half(c.text), c.halves) << c.name;
}

}  // namespace
}  // namespace halving_test
}  // namespace quillstead::convert
