/*
 * Checks how stored line records and a script's text become a scene list. script_lines_in_step
 * first matches the stored JSON to the text's lines, and list_script_scenes then takes an id and
 * title from each heading. The records carry no text of their own, so both calls must get the same
 * text.
 */
#include "chapters/script_scenes.h"

#include <gtest/gtest.h>

namespace quillstead::chapters {
namespace {

// The slug is put before the line only when hf is exactly 1. Absent tm and ie then count as 日 and
// 内, and 内外 is written 内/外. A tm of 黄昏 drops the whole slug, even though its ie is valid.
TEST(ListScriptScenes, TitlesFromTheHeadingLineAndItsSlug) {
  const struct {
    const char* text;
    const char* lines;
    std::vector<ScriptSceneRef> want;
  } cases[] = {
      {"城门外", R"([{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"}])", {{"s1", "夜/外 城门外"}}},
      {"城门外",
       R"([{"k":"h","sid":"s1","tm":"夜","ie":"外"}])",
       {{"s1", "城门外"}}},  // no slug mark
      {"城门外", R"([{"k":"h","sid":"s1","hf":1}])", {{"s1", "日/内 城门外"}}},
      {"", R"([{"k":"h","sid":"s1","hf":1}])", {{"s1", "日/内"}}},
      {"城门外", R"([{"k":"h","sid":"s1","hf":1,"tm":"黄昏","ie":"内"}])", {{"s1", "城门外"}}},
      {"城门外", R"([{"k":"h","sid":"s1","hf":2,"tm":"夜","ie":"外"}])", {{"s1", "城门外"}}},
      {"城门外",
       R"([{"k":"h","sid":"s1","hf":1,"tm":"晨","ie":"内外"}])",
       {{"s1", "晨/内/外 城门外"}}},
      {"", R"(["a"])", {}},
      {"甲\n乙\n丙", R"(["a",{"k":"h","sid":"x"},{"k":"a","sid":"y"}])", {{"x", "乙"}}},
  };
  for (const auto& c : cases) {
    const auto lines = script_lines_in_step(c.text, std::string(c.lines));
    EXPECT_EQ(list_script_scenes(c.text, lines), c.want) << c.lines;
  }
}

TEST(ScriptLinesInStep, UnreadableOrMissingLinesBecomePlainLinesOnePerTextLine) {
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional<std::string>("not json"),
        std::optional<std::string>(R"([{"k":"z"}])")}) {
    // The text ends in a line break, which opens an empty third line, hence three records.
    const auto lines = script_lines_in_step("甲\n乙\n", stored);
    EXPECT_EQ(script::write_script_lines(lines), R"(["a","a","a"])");
  }
  // A heading without a scene id gets one, so it is listed.
  const auto lines = script_lines_in_step("城门", std::string(R"(["h"])"));
  // The made id comes from the line's position, counted from 1.
  EXPECT_EQ(list_script_scenes("城门", lines), (std::vector<ScriptSceneRef>{{"line-1", "城门"}}));
}

}  // namespace
}  // namespace quillstead::chapters
