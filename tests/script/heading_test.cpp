/*
 * Pins the parsers for marker lines and scene slugs and the writer for cast lists. Slugs and casts
 * are compared as the JSON text that a TextWriter collects, which checks the value and its
 * escaping in one step.
 */
#include "script/heading.h"

#include <gtest/gtest.h>

#include "script/rebuild.h"

namespace quillstead::script {
namespace heading_test {
namespace {

TEST(ParseMarkerLine, LabelsAndTexts) {
  // Leading colons go, however many, but a blank stays. Text inside the brackets wins over what
  // follows them: [字幕：两天后]其余 gives 两天后.
  const struct {
    const char* line;
    const char* label;
    const char* text;
  } found[] = {
      {"[闪回]：陆衡站在石阶上。", "闪回", "陆衡站在石阶上。"},
      {"【切回】林照松开了门把。", "切回", "林照松开了门把。"},
      {"[闪出]", "闪出", ""},
      {"[字幕]：：两天后", "字幕", "两天后"},
      {"[字幕]:：两天后", "字幕", "两天后"},
      {"[字幕] 两天后", "字幕", " 两天后"},
      {"[字幕：两天后]其余", "字幕", "两天后"},
      {"[字幕:两天后]", "字幕", "两天后"},
      {"[视频画面]：城门", "画面", "城门"},
      {"【画面】城门", "画面", "城门"},
      {"[闪回12-3]：……", "闪回12-3", "……"},
  };
  for (const auto& c : found) {
    const auto m = parse_marker_line(c.line);
    ASSERT_TRUE(m) << c.line;
    EXPECT_EQ(m->label, c.label) << c.line;
    EXPECT_EQ(m->text, c.text) << c.line;
  }
  // The brackets must be of one kind and open the line, and a number needs digits on both sides of
  // a single dash.
  for (const char* line :
       {"", "[闪回12-3-4]", "[闪回a-3]", "[闪回-3]", "[闪回12-]", "[闪回】", "【闪回]", " [闪回]",
        "闪回", "[ 闪回 ]", "[字幕说明]", "[回忆]", "[闪回"}) {
    EXPECT_FALSE(parse_marker_line(line)) << line;
  }
}

std::string slug_json(std::string_view time, std::string_view place) {
  json::TextWriter out;
  write_scene_slug(out, parse_scene_slug(time, place));
  return std::string(out.text());
}

TEST(SceneSlug, ExactWordsOnlyAndTheirJson) {
  EXPECT_EQ(slug_json("日", "内外"), R"({"time":"日","place":"内/外"})");
  EXPECT_EQ(slug_json("晨", "外"), R"({"time":"晨","place":"外"})");
  // One unknown word voids the whole slug: 日 is known, yet "内 " with its blank is not, so the
  // result is null.
  for (const auto& [time, place] :
       {std::pair{"黄昏", "内"}, {"白天", "内"}, {"日", "INT."}, {"日", "内 "}, {" 日", "内"}})
    EXPECT_EQ(slug_json(time, place), "null") << time << place;
}

TEST(CastRefs, IdsAndNamesInOrder) {
  const auto write = [](const std::vector<CastRef>& cast) {
    json::TextWriter out;
    write_cast_refs(out, cast);
    return std::string(out.text());
  };
  EXPECT_EQ(write({std::int64_t{12}, std::string("守门弟子")}), R"([12,"守门弟子"])");
  // The name holds a real quote and line break; the raw string expects them as escapes.
  EXPECT_EQ(write({std::int64_t{-3}, std::string("引\"号\n")}), R"([-3,"引\"号\n"])");
  EXPECT_EQ(write({}), "[]");
}

}  // namespace
}  // namespace heading_test
}  // namespace quillstead::script
