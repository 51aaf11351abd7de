/*
 * Carries the stored records of a script's lines over to an edited text and compares the written
 * result. Each case runs the same path: the old records are parsed, brought in step with the old
 * text, carried to the new text and written as JSON. The cases cover added, removed, rewritten,
 * split, moved and duplicated lines.
 */
#include "script/carry.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace carry_test {
namespace {

struct Case {
  const char* what;
  const char* old_text;
  const char* old_lines;
  const char* new_text;
  const char* carried;
};

TEST(CarryScriptLines, RecordsFollowTheEditNotTheLineNumbers) {
  // Lines without an old counterpart get "a". When one line becomes two, the first keeps "s" and
  // the second gets "a"; a pasted heading gets "a" so that "s1" does not name two scenes.
  const Case cases[] = {
      {"a line added above a heading", "开场\n城门\n甲：走", R"(["a",{"k":"h","sid":"s1"},"s"])",
       "新的一行\n开场\n城门\n甲：走", R"(["a","a",{"k":"h","sid":"s1"},"s"])"},
      {"a line removed above a heading", "开场\n城门\n甲：走", R"(["n",{"k":"h","sid":"s1"},"s"])",
       "城门\n甲：走", R"([{"k":"h","sid":"s1"},"s"])"},
      {"the heading's own text rewritten", "开场\n城门\n甲：走",
       R"(["a",{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"])", "开场\n城门外\n甲：走",
       R"(["a",{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"])"},
      {"a rewritten line split in two", "城门\n甲：走\n尾声", R"([{"k":"h","sid":"s1"},"s","t"])",
       "城门\n乙：停\n丙：好\n尾声", R"([{"k":"h","sid":"s1"},"s","a","t"])"},
      {"a scene moved to the front", "城门\n甲：走\n夜路\n乙：停",
       R"([{"k":"h","sid":"s1"},"s",{"k":"h","sid":"s2"},{"k":"s","e":4}])",
       "夜路\n乙：停\n城门\n甲：走",
       R"([{"k":"h","sid":"s2"},{"k":"s","e":4},{"k":"h","sid":"s1"},"s"])"},
      {"a line pasted twice gets a fresh scene id", "城门\n甲：走", R"([{"k":"h","sid":"s1"},"s"])",
       "城门\n甲：走\n城门", R"([{"k":"h","sid":"s1"},"s","a"])"},
      {"an unchanged text keeps its records", "城门\n", R"([{"k":"h","sid":"s1"}])", "城门\n",
       R"([{"k":"h","sid":"s1"},"a"])"},
  };
  for (const auto& c : cases) {
    auto old_lines = parse_script_lines(c.old_lines);
    ASSERT_TRUE(old_lines) << c.what;
    // Records may be fewer than lines: "城门\n" has an empty second line but one record, and its
    // result has two.
    const auto in_step = sync_script_lines(c.old_text, std::move(*old_lines));
    EXPECT_EQ(write_script_lines(carry_script_lines(c.old_text, in_step, c.new_text)), c.carried)
        << c.what;
  }
}

}  // namespace
}  // namespace carry_test
}  // namespace quillstead::script
