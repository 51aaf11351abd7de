/*
 * Checks how a JSON reply describing one scene becomes script lines, or a refusal. A test builds a
 * reply, alone or through reply_of and rendered, and parse_script_reply reads it against the same
 * paragraphs and people. Most expectations go through first_line, which folds success and failure
 * into one string, so a single table can hold rendered lines beside refusal messages. Later tests
 * look into the parsed scene itself for speakers, source ranges, cast and heading.
 */
#include "script/scene_reply.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace scene_reply_test {
namespace {

// Paragraph numbers run from 3 to 6, each with its range in the source. A block with sourcePara 4
// therefore gets 13..30, while 7 is a well-formed number outside the scene and has its own refusal
// message, different from the one for -1, 4.5 or a quoted "4".
const std::vector<SourceParagraph> kParas = {
    {3, {0, 12}}, {4, {13, 30}}, {5, {31, 40}}, {6, {41, 50}}};
// 阿照 belongs to one person, so a speech under it is printed as 林照. 小林 belongs to two, so it cannot
// be settled and the line keeps the name as it was given.
const std::vector<ScenePerson> kPeople = {{7, "林照", {"阿照", "小林"}}, {9, "陆衡", {"小林"}}};

// Blocks are pasted in as raw JSON text, so a caller supplies the commas between them and can also
// pass malformed blocks. The heading and cast are valid, which leaves the blocks as the cause of a
// refusal.
std::string reply_of(std::string_view blocks) {
  return R"({"heading":{"intExt":"内","location":"书房","timeOfDay":"夜"},"cast":["林照"],"blocks":[)" +
         std::string(blocks) + "]}";
}

// The first unit's text, or the message of the refusal ("BadJson" for that kind).
std::string first_line(std::string_view answer) {
  auto scene = parse_script_reply(answer, kParas, kPeople);
  // Unreadable JSON is reported by its kind alone, so the tables do not depend on the parser's
  // wording. Other refusals are compared by their exact message.
  if (!scene)
    return scene.error().kind == ReplyError::Kind::BadJson ? "BadJson" : scene.error().message;
  return scene->units.empty() ? "" : scene->units.front().text;
}

// With an action line after it, so that the scene can always be shot.
std::string rendered(std::string_view block) {
  // Without the extra action a lone transition would be refused as a scene with nothing to shoot,
  // as WholeReplies shows, and its rendering could not be seen. The tested block stays first, so
  // first_line still returns its line.
  return first_line(reply_of(std::string(block) + R"(,{"type":"action","text":"风起。"})"));
}

TEST(SceneReply, BlocksRenderAsLines) {
  struct Case {
    std::string_view block;
    std::string_view line;
  };
  // Several rows differ by one detail. Speech names are trimmed, but a colon or bracket inside one
  // is refused, since it would break the speaker part of the line. Voice ignores case ("Off"
  // passes), while flash mode and marker kind do not ("IN" and "Caption" fail). Marker text that
  // already carries its own label is not labelled twice, and a line break in it is refused with
  // the same message as text that is too long. A block may also be an array of values, as in the
  // last row.
  const Case cases[] = {
      {R"({"type":"speech","name":"林照","voice":"inner","cue":"（不甘）","text":"又迟了？"})",
       "林照（不甘VO）：又迟了？"},
      {R"({"type":"speech","name":" 林照 ","text":" 又迟了？ "})", "林照：又迟了？"},
      {R"({"type":"speech","name":"林照","voice":"Off","text":"走。"})", "林照（OS）：走。"},
      {R"({"type":"speech","name":"林照","voice":"loud","text":"走。"})",
       "对白的声音标记请用 inner 或 off"},
      {R"({"type":"speech","name":"林照：","text":"走。"})", "对白缺少有效的角色名、提示或文字"},
      {R"({"type":"speech","name":"林(照","text":"走。"})", "对白缺少有效的角色名、提示或文字"},
      {R"({"type":"speech","name":"林照","text":""})", "对白缺少有效的角色名、提示或文字"},
      {R"({"type":"speech","name":"阿照","text":"走。"})", "林照：走。"},
      {R"({"type":"speech","name":"小林","text":"走。"})", "小林：走。"},
      {R"x({"type":"character","name":"林照","modifier":"(V.O.)"})x", "林照（V.O.）："},
      {R"({"type":"character","name":"林照","modifier":"VO"})", "林照（OS）："},
      {R"({"type":"character","name":"林照","modifier":"OS"})", "林照（VO）："},
      {R"({"type":"character","name":"林照","modifier":"off"})", "林照（OS）："},
      {R"({"type":"character","name":"林照","modifier":"画外音"})", "林照（OS）："},
      {R"({"type":"character","name":"林照","modifier":"inner"})", "林照（VO）："},
      {R"({"type":"character","name":"林照","text":"丢掉的字"})", "林照："},
      {R"({"type":"marker","kind":"flashback","ref":"2-1","text":"陆衡站在石阶上。"})",
       "[闪回2-1]：陆衡站在石阶上。"},
      {R"({"type":"marker","kind":"flashback","text":"陆衡站在石阶上。"})",
       "[闪回]：陆衡站在石阶上。"},
      {R"({"type":"marker","kind":"flashback","ref":"2-","text":"x"})", "闪回引用请写集号-场号"},
      {R"({"type":"marker","kind":"flashback","ref":"-1","text":"x"})", "闪回引用请写集号-场号"},
      {R"({"type":"marker","kind":"flashback","ref":"二-一","text":"x"})", "闪回引用请写集号-场号"},
      {R"({"type":"marker","kind":"Caption","text":"x"})", "无法识别标记种类"},
      {R"({"type":"marker","text":"x"})", "无法识别标记种类"},
      {R"({"type":"marker","kind":"caption"})", "[字幕]："},
      {R"({"type":"marker","kind":"caption","text":"[字幕]：两天后。"})", "[字幕]：两天后。"},
      {R"({"type":"marker","kind":"video","text":"监控"})", "[画面]：监控"},
      {R"({"type":"marker","kind":"caption","text":"两天\n后"})", "标记文字过长"},
      {R"({"type":"flash","mode":"in"})", "[闪回]："},
      {R"({"type":"flash","mode":"out","text":"回到书房"})", "[切回]：回到书房"},
      {R"({"type":"flash","mode":"IN"})", "闪回的 mode 只能用 in 或 out"},
      {R"({"type":"action","text":"▲▲ 林照推门。"})", "林照推门。"},
      {R"({"type":"plain","text":"【闪出】旧宅"})", "[切回]：旧宅"},
      {R"({"type":"plain","text":"[闪出]旧宅"})", "[闪出]：旧宅"},
      {R"({"type":"action","text":"▲"})", "剧本块缺少有效文字"},
      {R"({"type":"transition","text":"切至："})", "切至："},
      {R"({"type":"plain","sourcePara":7,"text":"x"})", "剧本块引用了场景之外的段落"},
      {R"({"type":"plain","sourcePara":null,"text":"x"})", "x"},
      {R"({"type":"plain","sourcePara":"4","text":"x"})", "返回字段缺失或类型不符"},
      {R"({"type":"plain","sourcePara":4.5,"text":"x"})", "返回字段缺失或类型不符"},
      {R"({"type":"plain","sourcePara":-1,"text":"x"})", "返回字段缺失或类型不符"},
      {R"({"type":"poem","text":"x"})", "返回字段缺失或类型不符"},
      {R"({"text":"x"})", "返回字段缺失或类型不符"},
      {R"(["plain","x"])", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered(c.block), c.line) << c.block;

  // Sixty characters of three bytes each make 180 bytes, so the two checks below show that the cue
  // limit counts characters: 60 pass and 61 are refused.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "啊";
  const auto with_cue = [](const std::string& cue) {
    return rendered(R"({"type":"speech","name":"林照","cue":")" + cue + R"(","text":"走。"})");
  };
  EXPECT_EQ(with_cue(sixty), "林照（" + sixty + "）：走。");
  EXPECT_EQ(with_cue(sixty + "啊"), "对白缺少有效的角色名、提示或文字");
}

TEST(SceneReply, LineRecordsCarrySpeakerAndSource) {
  auto scene =
      parse_script_reply(reply_of(R"({"type":"speech","name":"阿照","text":"走。","sourcePara":4},)"
                                  R"({"type":"action","text":"风起。"},)"
                                  R"({"type":"plain","text":"灯灭。","sourcePara":6})"),
                         kParas, kPeople);
  // The checks after this dereference the scene and index its units, so both the parse and the
  // count of three must hold before going on.
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->units.size(), 3u);
  EXPECT_EQ(scene->units[0].type, BlockType::Speech);
  // The speech names 阿照, yet the record carries the id of 林照, so the alias is resolved for the id
  // as well as for the printed name.
  EXPECT_EQ(scene->units[0].entity_id, 7);
  EXPECT_EQ(scene->units[0].source, (SourceRange{13, 30}));
  EXPECT_EQ(scene->units[1].type, BlockType::Action);
  // A block without a name or sourcePara leaves both fields unset; nothing is carried over from
  // the speech before it.
  EXPECT_FALSE(scene->units[1].entity_id || scene->units[1].source);
  EXPECT_EQ(scene->units[2].type, BlockType::Plain);
  EXPECT_EQ(scene->units[2].source, (SourceRange{41, 50}));
  EXPECT_EQ(scene->cast, std::vector<std::string>{"林照"});
  EXPECT_EQ(scene->heading, (ReplyHeading{"内", "书房", "夜"}));
}

TEST(SceneReply, WholeReplies) {
  const std::string plain = R"({"type":"plain","text":"灯灭。"})";
  // The string starts with one block and the loop adds 319, giving exactly 320, the largest count
  // accepted. The table uses it as it is and again with one more block, which is refused.
  std::string blocks_320 = plain;
  for (int i = 1; i < 320; ++i) blocks_320 += "," + plain;
  struct Case {
    std::string answer;
    std::string_view first;
  };
  // White space around the JSON is accepted, but a code fence or trailing words make it
  // unreadable. A missing heading is allowed, whereas a missing or repeated "blocks" key is a
  // field error. The row with both a bad intExt and a bad flash mode shows that the heading's
  // refusal is the one reported. In the last row the speech is nothing but a bracketed note, which
  // does not count as dialogue that can be shot.
  const Case cases[] = {
      {"\n  " + reply_of(plain) + " \r\n", "灯灭。"},
      {"```json\n" + reply_of(plain) + "\n```", "BadJson"},
      {reply_of(plain) + " 以上。", "BadJson"},
      {"", "BadJson"},
      {R"({"blocks":[)" + plain + "]}", "灯灭。"},
      {R"({"heading":{}})", "返回字段缺失或类型不符"},
      {R"({"blocks":[],"blocks":[]})", "返回字段缺失或类型不符"},
      {R"({"heading":{"intExt":null},"blocks":[)" + plain + "]}", "返回字段缺失或类型不符"},
      {R"({"heading":{"intExt":"内/外"},"blocks":[)" + plain + "]}", "灯灭。"},
      {R"({"heading":{"intExt":" 内/外"},"blocks":[)" + plain + "]}", "场景标题或剧本块格式有误"},
      {R"({"heading":{"intExt":"INT"},"blocks":[)" + plain + "]}", "场景标题或剧本块格式有误"},
      {R"({"heading":{"timeOfDay":"  "},"blocks":[)" + plain + "]}", "场景标题或剧本块格式有误"},
      {R"({"blocks":[]})", "场景标题或剧本块格式有误"},
      {R"({"blocks":[)" + blocks_320 + "]}", "灯灭。"},
      {R"({"blocks":[)" + blocks_320 + "," + plain + "]}", "场景标题或剧本块格式有误"},
      {R"({"heading":{"intExt":"INT"},"blocks":[{"type":"flash","mode":"IN"}]})",
       "场景标题或剧本块格式有误"},
      {R"([{"location":"书房"},null,[)" + plain + "]]", "灯灭。"},
      {reply_of(R"({"type":"transition","text":"切至："})"), "场景缺少可拍的动作或对白"},
      {reply_of(R"({"type":"speech","name":"林照","text":"（叹气）"})"),
       "场景缺少可拍的动作或对白"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line(c.answer), c.first) << c.answer;

  std::string location(120 * 3, 'x');
  location.clear();
  for (int i = 0; i < 120; ++i) location += "廊";
  const auto with_location = [&](std::string_view text) {
    return R"({"heading":{"location":")" + std::string(text) + R"("},"blocks":[)" + plain + "]}";
  };
  // The limit on the location is also counted in characters: 120 of them, 360 bytes, pass and the
  // 121st is refused.
  EXPECT_EQ(first_line(with_location(location)), "灯灭。");
  EXPECT_EQ(first_line(with_location(location + "廊")), "场景标题或剧本块格式有误");

  // Entries of the cast that are not strings are dropped without refusing the reply, so the number
  // and the null vanish and the two names keep their order. The absent heading comes out as a
  // default one.
  auto cast = parse_script_reply(R"({"cast":["林照",3,null,"陆衡"],"blocks":[)" + plain + "]}",
                                 kParas, kPeople);
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast->cast, (std::vector<std::string>{"林照", "陆衡"}));
  EXPECT_EQ(cast->heading, ReplyHeading{});
  // A bare string is not taken as a list of one name: the cast stays empty and the scene is still
  // accepted.
  auto single = parse_script_reply(R"({"cast":"林照","blocks":[)" + plain + "]}", kParas, kPeople);
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->cast.empty());
}

}  // namespace
}  // namespace scene_reply_test
}  // namespace quillstead::script
