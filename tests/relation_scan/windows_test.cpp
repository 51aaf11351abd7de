// Cutting a stretch of text into windows of about N characters.
#include "relation_scan/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::ai::relations::windows_test {
namespace {

std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Returns only the texts, so the offsets are checked here, on the way through. The range is in
// bytes and the limit in characters; the default end is clamped to the size of the text.
std::vector<std::string> windows(const std::string& text, std::size_t limit, std::size_t from = 0,
                                 std::size_t to = std::string::npos) {
  std::vector<std::string> out;
  for (const auto& w : split_into_windows(text, from, std::min(to, text.size()), limit)) {
    EXPECT_EQ(text.substr(w.start, w.text.size()), w.text);
    out.emplace_back(w.text);
  }
  return out;
}

TEST(SplitIntoWindows, Cases) {
  const std::string ten = repeat("字", 10);
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> expected;
  };
  // With a limit of 10, up to 15 characters stay together and 16 are cut. In the line break case
  // the text has 16 characters and the second break is the eighth, so the first window ends there
  // and keeps its line feed. Cutting after a break at the very start would leave a window of white
  // space alone, so that text is cut at 10 instead.
  const std::vector<Case> cases = {
      {"white space only", " \n\u3000 ", {}},
      {"exactly the limit", ten, {ten}},
      {"a tail of half the limit rides along", ten + repeat("字", 5), {ten + repeat("字", 5)}},
      {"a longer tail: cut at the limit", ten + repeat("字", 6), {ten, repeat("字", 6)}},
      {"cut after the last line break inside",
       "字字字\n字字字\n字字字字字字字字",
       {"字字字\n字字字\n", "字字字字字字字字"}},
      {"a line break only at the start counts as none",
       "\n" + repeat("字", 17),
       {"\n" + repeat("字", 9), repeat("字", 8)}},
      {"a rest of white space is dropped", ten + "\n" + repeat(" ", 20), {ten}},
  };
  for (const Case& c : cases) EXPECT_EQ(windows(c.text, 10), c.expected) << c.name;
}

TEST(SplitIntoWindows, KeepsOffsetsInTheWholeText) {
  const std::string text = "前言\n" + repeat("字", 12) + "\n后记";
  // The range runs from byte 7 to byte 43 and leaves out the line feed and the words after it.
  const std::size_t from = std::string("前言\n").size();
  const std::size_t to = from + std::string(repeat("字", 12)).size();
  auto got = split_into_windows(text, from, to, 10);
  ASSERT_EQ(got.size(), 1u);  // a tail of 2 rides along
  // The start is 7, counted from the beginning of the text and not of the range.
  EXPECT_EQ(got[0].start, from);
  EXPECT_EQ(got[0].text, repeat("字", 12));
}

}  // namespace
}  // namespace quillstead::ai::relations::windows_test
