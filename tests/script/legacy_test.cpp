#include "script/legacy.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace {

TEST(ParseLegacyScenes, RefusesUnreadableContent) {
  for (const char* bad :
       {"not json", "{}", R"({"scenes":[],"scenes":[]})", R"({"scenes":[{"id":"a"}]})",
        R"({"scenes":[{"id":"a","heading":"","blocks":[{"type":"speech","text":""}]}]})",
        R"({"scenes":[{"id":"a","heading":"","cast":[-1],"blocks":[]}]})",
        R"({"scenes":[{"id":"a","heading":"","blocks":null}]})",
        R"({"scenes":[{"id":"a","heading":"","slug":{"time":"日"},"blocks":[]}]})"}) {
    const auto r = parse_legacy_scenes(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), AppError::script("无法读取这一集的剧本数据").text());
  }
}

TEST(LegacyScenesToScript, EmptyEpisodeGivesOneLine) {
  const auto scenes = parse_legacy_scenes(R"({"scenes":[]})");
  ASSERT_TRUE(scenes);
  const auto out = legacy_scenes_to_script(*scenes);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(write_script_lines(out.lines), R"(["a"])");
}

TEST(LegacyScenesToScript, HeadingsBlocksAndRecords) {
  const auto scenes = parse_legacy_scenes(R"({"other":1,"scenes":[
    {"id":"unheaded-1","heading":"","blocks":[{"type":"action","text":"风\r\n起"}]},
    {"id":"s2","heading":"山门","slug":{"time":"日","place":"外"},"manualEdited":true,"source":{"start":1,"end":5},
     "sourceProseHash":"ab","cast":[3,"路人"],
     "blocks":[{"type":{"character":null},"text":"林照","entityId":4},{"type":"dialogue","text":"走\n吧"},
               {"type":"transition","text":"切","source":{"start":2,"end":3}}]},
    {"id":"unheaded-2","heading":"有标题","blocks":[]}]})");
  ASSERT_TRUE(scenes) << scenes.error().debug();
  const auto out = legacy_scenes_to_script(*scenes);
  EXPECT_EQ(out.text, "风 起\n山门\n林照\n走 吧\n切\n有标题");
  EXPECT_EQ(
      write_script_lines(out.lines),
      R"(["a",{"k":"h","sid":"s2","src":[1,5],"ph":"ab","m":1,"hf":1,"tm":"日","ie":"外"},{"k":"c","e":4},"d",)"
      R"({"k":"t","src":[2,3]},{"k":"h","sid":"unheaded-2"}])");
}

}  // namespace
}  // namespace quillstead::script
