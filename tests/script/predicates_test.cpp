/*
 * Pins the small line tests that script checks are built from: flash markers, time jumps, camera
 * words, interruptions of a subject, character sets and speech text. Apart from
 * track_flash_marker, which changes a stack its caller keeps from line to line, each is a plain
 * function of its arguments. One test compares the time jump search with a byte search over
 * generated text.
 */
#include "script/predicates.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::script {
namespace predicates_test {
namespace {

using Stack = std::vector<FlashPicture>;
using Message = std::optional<std::string>;

TEST(TrackFlashMarker, PairsPicturesWithTheirClosings) {
  // [闪出] has two roles: with a flashback open it closes it, even when it carries content, and
  // otherwise it opens an imagined picture. Written 【闪出】未来 with nothing open, it gives a message
  // and leaves the stack empty.
  const struct {
    const char* what;
    std::vector<std::pair<const char*, Message>> lines;
    Stack left;
  } cases[] = {
      {"a cut-back with nothing open", {{"[切回]", "切回前没有闪回或设想画面"}}, {}},
      {"a flashback closed", {{"[闪回]：石阶", std::nullopt}, {"[切回]", std::nullopt}}, {}},
      {"a flash-out with content closes an open flashback",
       {{"[闪回12-3]：石阶", std::nullopt}, {"[闪出]：未来", std::nullopt}},
       {}},
      {"two imagined pictures, one closed",
       {{"[闪出]：一", std::nullopt}, {"[闪出]：二", std::nullopt}, {"[切回]", std::nullopt}},
       {FlashPicture::Imagined}},
      {"a flash-out in lenticular brackets closes", {{"【闪出】未来", "闪出缺少对应的闪回"}}, {}},
      {"captions and plain lines pass",
       {{"[字幕]：两天后", std::nullopt}, {"林照走来", std::nullopt}},
       {}},
  };
  for (const auto& c : cases) {
    // Fresh for each case but shared by its lines, since a closing only makes sense against what
    // earlier lines opened.
    Stack stack;
    for (const auto& [line, message] : c.lines)
      EXPECT_EQ(track_flash_marker(stack, line), message) << c.what << ": " << line;
    EXPECT_EQ(stack, c.left) << c.what;
  }
}

// 一路上 is found wherever its bytes stand, after stray or cut bytes too, as
// a byte search finds it.
TEST(LineTests, AlongTheWayIsFoundWhereverItsBytesStand) {
  // The pieces include single bytes of 一 (E4 B8 80), so the phrase can also arise across a join.
  // None of them is a unit of time, so has_time_jump can only answer yes through 一路上.
  const std::string pieces[] = {"一",      "路",       "上",       "一路上",       "路上",
                                "字",      "a",        "\xE4",     "\xB8",         "\x80",
                                "\xFF",    "\xE4\xB8", "\xF0\x9F", "\xF0\x9F\x98", "\xE4\xB8\x41",
                                "\xC0\xAF"};
  // The fixed seed lets a failing text come up again on the next run.
  std::mt19937 rng(20270102);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += pieces[pick(rng)];
    const bool want = text.find("一路上") != std::string::npos;
    found += want;
    ASSERT_EQ(has_time_jump(text), want) << ::testing::PrintToString(text);
  }
  // Guards against an empty proof: if the phrase hardly ever arose, the comparison above would
  // hold for a function that always says no.
  EXPECT_GT(found, 100);
}

TEST(LineTests, TimeJumpsCameraWordsAndStageActions) {
  for (const char* yes : {"三天后", "过了3个月", "十个月后", "3小时", "一路上无话", "两星期"})
    EXPECT_TRUE(has_time_jump(yes)) << yes;
  // A number alone isn't enough: 三人 and 第3集 have one but no unit of time, and 一路 lacks its last
  // character.
  for (const char* no : {"三人走进来", "一路", "十个人", "第3集", ""})
    EXPECT_FALSE(has_time_jump(no)) << no;
  EXPECT_TRUE(is_camera_or_time_line("画面一转，山门"));
  EXPECT_TRUE(is_camera_or_time_line("转眼间"));
  EXPECT_FALSE(is_camera_or_time_line("林照走来"));
  EXPECT_TRUE(starts_with_stage_action("深吸一口气，推门"));
  EXPECT_TRUE(starts_with_stage_action("穿着长衫"));
  EXPECT_FALSE(starts_with_stage_action("他转身"));
}

TEST(LinesInterruptSubject, CameraTimeSpeechOrAnotherName) {
  // Holds the subject 林照 itself, an empty name, and 林, which is part of the subject's name. As 林
  // is a different name, 林照抬手。 counts as interrupted with this list but not with 林照 alone.
  const std::vector<std::string> names = {"林照", "", "陆衡", "林"};
  const struct {
    const char* what;
    std::vector<std::string_view> lines;
    std::vector<std::string> names;
    bool interrupted;
  } cases[] = {
      {"no lines", {}, names, false},
      {"the subject's own movements", {"抬手。", "转身离开。"}, names, false},
      {"a camera word in the second line", {"抬手。", "镜头拉远。"}, names, true},
      {"a time jump", {"三天后醒来。"}, names, true},
      {"direct speech", {"低声说：走吧。"}, names, true},
      {"reported speech", {"说要走。"}, names, true},
      {"a compound with 说 is no speech", {"翻开小说。"}, names, false},
      {"another name in the first line", {"看向陆衡。", "转身。"}, names, true},
      {"the subject's own name", {"林照抬手。"}, {"林照"}, false},
      {"a shorter name inside the subject's", {"林照抬手。"}, names, true},
      {"without names only camera and speech count", {"看向陆衡。"}, {}, false},
      {"an empty name never matches", {"抬手。"}, {""}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_interrupt_subject(c.lines, c.names, "林照"), c.interrupted) << c.what;
}

TEST(CharSetTests, AnyFirstAndLast) {
  EXPECT_TRUE(contains_any_char("走吧。他说", "。！？；"));
  EXPECT_FALSE(contains_any_char("走吧", "。！？；"));
  // The second argument is a set of characters, not a prefix: 过 stands in the middle of 着过越 and
  // still matches. Empty text has no first or last character and matches nothing.
  EXPECT_TRUE(starts_with_any_char("过山门", "着过越"));
  EXPECT_FALSE(starts_with_any_char("", "着过越"));
  EXPECT_TRUE(ends_with_any_char("走吧…", "。！？….!?"));
  EXPECT_TRUE(ends_with_any_char("go!", "。！？….!?"));
  EXPECT_FALSE(ends_with_any_char("走吧", "。！？….!?"));
  EXPECT_FALSE(ends_with_any_char("", "。"));
}

TEST(SpeechText, SpokenAndComposed) {
  // Notes in brackets are left out wherever they stand, and the spoken parts join without a gap.
  EXPECT_EQ(spoken_text(parse_speech_line("张三：（笑）好啊（停顿）走").parts), "好啊走");
  EXPECT_EQ(compose_speech_line("王五", "", "VO", "快走"), "王五（VO）：快走");
  // A note and a voice mark share one pair of brackets; with neither, no brackets are written.
  EXPECT_EQ(compose_speech_line("王五", "冷笑", "OS", "快走"), "王五（冷笑OS）：快走");
  EXPECT_EQ(compose_speech_line("王五", "", std::nullopt, "快走"), "王五：快走");
}

}  // namespace
}  // namespace predicates_test
}  // namespace quillstead::script
