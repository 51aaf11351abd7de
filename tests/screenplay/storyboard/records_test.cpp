// The storyboard records: the stored bytes of a scene and of the assets,
// what readers fill, refuse and skip, and the look and prompt lines.
#include "screenplay/storyboard/records.h"

#include <gtest/gtest.h>

#include <string>

namespace quillstead::screenplay::storyboard {
namespace records_test {
namespace {

// Holds the ten keys a clip cannot do without, plus extra, which the reader does not know. The
// tests below also use "extra":1 as the slot where they put another key.
constexpr std::string_view kBareClip =
    R"({"shot":"全景","seconds":6,"start":"s","picture":"p","action":"a","camera":"c",)"
    R"("end":"e","link":"l","sound":"雨声","shots":[{"seconds":3,"shot":"全景","camera":"推",)"
    R"("picture":"x"}],"extra":1})";

// Puts the given clips, a complete JSON array with its brackets, into a scene whose keys are in
// the writer's order. That order lets a test compare the written result with this same text.
std::string scene_text(std::string_view clips) {
  return std::string(R"({"heading":"日/内 客栈","people":[{"name":"林照","entityId":null,)"
                     R"("appearance":"","identity":"","age":""}],"locationHint":"",)"
                     R"("clips":)") +
         std::string(clips) + R"(,"omittedLines":1,"omittedActions":0,"warnings":["w"]})";
}

// The seven optional keys are people, blocks, lines, captionCues, hook, memory and warnings.
// Reading fills them with defaults, and writing puts them out in full.
TEST(StoryboardRecords, AClipWithOnlyItsRequiredKeysIsStoredWithAllSeventeen) {
  auto read = read_scene_result(scene_text("[" + std::string(kBareClip) + "]"));
  ASSERT_TRUE(read) << read.error();
  const Clip& c = read->clips.at(0);
  EXPECT_TRUE(c.people.empty() && c.blocks.empty() && c.lines.empty() && c.caption_cues.empty());
  EXPECT_FALSE(c.hook);
  EXPECT_FALSE(c.memory);
  // The unknown key extra is accepted on reading but not kept, and a missing hook is written as
  // null.
  EXPECT_EQ(scene_result_json(*read),
            R"({"heading":"日/内 客栈","people":[{"name":"林照","entityId":null,"appearance":"",)"
            R"("identity":"","age":""}],"locationHint":"","clips":[{"shot":"全景","seconds":6,)"
            R"("start":"s","picture":"p","action":"a","camera":"c","end":"e","link":"l",)"
            R"("sound":"雨声","shots":[{"seconds":3,"shot":"全景","camera":"推","picture":"x"}],)"
            R"("people":[],"blocks":[],"lines":[],"captionCues":[],"hook":null,"memory":false,)"
            R"("warnings":[]}],"omittedLines":1,"omittedActions":0,"warnings":["w"]})");
}

// Sets the optional keys to values other than their defaults, so a field lost or moved between
// reading and writing changes the bytes.
TEST(StoryboardRecords, AFullClipWritesBackByteForByte) {
  const std::string clip =
      R"({"shot":"中景","seconds":4,"start":"s","picture":"p","action":"a","camera":"c","end":"e",)"
      R"("link":"本场结束","sound":"","shots":[],"people":["林照"],"blocks":[1,3],)"
      R"("lines":[{"speaker":"林照","text":"走。"},{"speaker":"李四","text":"嗯","cue":"低声",)"
      R"("voice":"OS"}],"captionCues":[{"block":2,"picture":"门匾"}],"hook":"freeze",)"
      R"("memory":true,"warnings":["x"]})";
  auto read = read_scene_result(scene_text("[" + clip + "]"));
  ASSERT_TRUE(read) << read.error();
  // The first line has neither cue nor voice. Both must be left out again on writing, or the
  // comparison below would fail on added keys.
  EXPECT_EQ(read->clips[0].lines[0].cue, "");
  EXPECT_FALSE(read->clips[0].lines[0].voice);
  EXPECT_EQ(scene_result_json(*read), scene_text("[" + clip + "]"));
}

TEST(StoryboardRecords, ReadersRefuseWhatTheyCannotTrust) {
  // Replaces the first occurrence in the bare clip. The piece has to exist there, because replace
  // throws on the position that a failed find returns.
  auto with = [](std::string_view from, std::string_view to) {
    std::string clip(kBareClip);
    clip.replace(clip.find(from), from.size(), to);
    return scene_text("[" + clip + "]");
  };
  // Works on the whole scene text, not just the clip, so it can remove keys of the scene such as
  // omittedActions.
  auto without = [](std::string_view piece) {
    std::string text = scene_text("[" + std::string(kBareClip) + "]");
    text.erase(text.find(piece), piece.size());
    return text;
  };
  // Seconds have to be written as an integer, so even 6.0 is refused. An unknown key is tolerated,
  // but a known key given twice is not. A clip may also be an array with the ten required values
  // in order.
  const struct {
    std::string name, text;
    bool reads;
  } cases[] = {
      {"no shots",
       with(R"(,"shots":[{"seconds":3,"shot":"全景","camera":"推","picture":"x"}])", ""), false},
      {"fractional seconds", with(R"("seconds":6)", R"("seconds":6.5)"), false},
      {"6.0 seconds", with(R"("seconds":6)", R"("seconds":6.0)"), false},
      {"seconds as text", with(R"("seconds":6)", R"("seconds":"6")"), false},
      {"hook freeze", with(R"("extra":1)", R"("hook":"freeze")"), true},
      {"hook null", with(R"("extra":1)", R"("hook":null)"), true},
      {"unknown hook", with(R"("extra":1)", R"("hook":"fade")"), false},
      {"listed key twice", with(R"("extra":1)", R"("shot":"近景")"), false},
      {"text after the value", scene_text("[" + std::string(kBareClip) + "]") + " x", false},
      {"white space around", " \n" + scene_text("[" + std::string(kBareClip) + "]") + "\n", true},
      {"no omittedActions", without(R"("omittedActions":0,)"), false},
      {"positional clip", scene_text(R"([["全景",6,"s","p","a","c","e","l","",[]]])"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_scene_result(c.text).has_value(), c.reads) << c.name;
}

TEST(StoryboardRecords, AssetsDefaultTheirTextsAndWriteInDeclaredOrder) {
  // Tone, arc and the person's other texts are missing here and become empty, while the unknown zz
  // is dropped.
  auto read = read_assets(
      R"({"people":[{"name":"林照","zz":1}],"locations":[{"name":"客栈","sceneIds":["s1"],)"
      R"("description":"木楼。"}],"props":[]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->tone, "");
  EXPECT_EQ(person_asset_look(read->people[0]), "");
  EXPECT_EQ(assets_json(*read),
            R"({"tone":"","arc":"","people":[{"name":"林照","appearance":"","clothing":"",)"
            R"("hairstyle":"","prop":"","mood":"","memory":""}],"locations":[{"name":"客栈",)"
            R"("sceneIds":["s1"],"description":"木楼。"}],"props":[]})");
  // The three lists have no default: without props the whole text is refused, although an empty
  // list would do. An unknown key holding a nested object does no harm, as the next check shows.
  EXPECT_FALSE(read_assets(R"({"people":[],"locations":[]})"));
  EXPECT_TRUE(read_assets(R"({"tone":"t","people":[],"locations":[],"props":[],"n":{"a":1}})"));
}

TEST(StoryboardRecords, LookLinesAndAssetPrompts) {
  // The fields are name, appearance, clothing, hairstyle, prop, mood and memory. The look puts
  // appearance first without a label, then the labelled parts, and skips the empty hairstyle.
  PersonAsset a{"林照", "清瘦少年", "青布短衫", "", "旧玉佩", "", ""};
  EXPECT_EQ(person_asset_look(a), "清瘦少年。服装：青布短衫。标志道具：旧玉佩");
  // With no appearance the look starts directly with the clothing label, with no full stop left
  // over in front.
  a.appearance.clear();
  EXPECT_EQ(person_asset_look(a), "服装：青布短衫。标志道具：旧玉佩");

  // Full stops at the end of a description are removed before one is added, so 木楼。。 appears in the
  // prompt as 木楼。
  const std::vector<SceneAsset> items = {{"客栈", {"s1"}, "木楼。。"}, {"空", {}, ""}};
  auto prompts = scene_asset_prompts(items, "竖屏定场图");
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].second, "竖屏定场图。木楼。电影级写实质感，画面无可辨文字。");
  EXPECT_EQ(prompts[1].second, "竖屏定场图。。电影级写实质感，画面无可辨文字。");
}

// 林照 is in the clip and has a card but no appearance, so he is reported with his card id 4. 李四 has
// an appearance and no card, and 王五 is not in any clip, so neither is listed.
TEST(StoryboardRecords, PeopleWithoutALook) {
  const std::vector<Person> people = {
      {"林照", 4, "", "", ""}, {"李四", std::nullopt, "高个", "", ""}, {"王五", 6, "", "", ""}};
  std::vector<Clip> clips(1);
  clips[0].people = {"林照", "李四"};
  // With null for the assets, the person's own appearance alone decides.
  EXPECT_EQ(people_without_look(people, clips, nullptr), (std::vector<MissingLook>{{4, "林照"}}));
  Assets assets;
  // The second card would supply a look, but it has the same name as the first and is not
  // consulted.
  assets.people = {{"林照", "", "", "", "", "", ""}, {"林照", "后一张", "", "", "", "", ""}};
  EXPECT_EQ(people_without_look(people, clips, &assets).size(), 1u) << "the first card decides";
  // Filling the first card is enough to clear the report, even though the person's own appearance
  // is still empty.
  assets.people[0].appearance = "瘦";
  EXPECT_TRUE(people_without_look(people, clips, &assets).empty());
}

}  // namespace
}  // namespace records_test
}  // namespace quillstead::screenplay::storyboard
