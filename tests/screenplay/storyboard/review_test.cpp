// The fixed-rule reviews of storyboard answers and the answer handling:
// what is repaired with which warning, what is asked again.
#include "screenplay/storyboard/review.h"

#include <gtest/gtest.h>

#include "screenplay/storyboard/answers.h"

namespace quillstead::screenplay::storyboard {
namespace review_test {
namespace {

// The scene has a single person, 林照, and one block of each kind. The long speech in block 2 lets
// clips quote just a part of it, and block 4 lies in a memory.
SceneMaterial scene() {
  SceneMaterial s;
  s.id = "s1";
  s.heading = "夜/内 客栈";
  s.number = "1-1";
  s.people = {{"林照", 4, "清瘦", "", "十七"}};
  s.blocks = {{1, BlockKind::Action, "林照推门。", std::nullopt, false},
              {2, BlockKind::Speech, "",
               Line{"林照", "走吧，快走！天亮之前我们必须离开这座城，不然就来不及了。", "低声",
                    std::nullopt},
               false},
              {3, BlockKind::CaptionInfo, "三年后", std::nullopt, false},
              {4, BlockKind::Flash, "【闪回】练剑", std::nullopt, true}};
  return s;
}

// 王五 is a known name but not one of the people in scene(), which is how the tests get an outsider
// that can be recognised.
NameResolver names() {
  NameResolver n;
  n.canonical = {{"林照", "林照"}, {"阿照", "林照"}, {"王五", "王五"}};
  n.rebuild_names();
  return n;
}

// A clip that passes without warnings, so a test can change one thing and tie the warning to it.
// That depends on the sub-shots adding up to 6 seconds, a slow move in the first one and a cue for
// caption block 3.
Clip clip() {
  Clip c;
  c.shot = "中景";
  c.seconds = 6;
  c.start = "门开";
  c.picture = "烛火摇曳";
  c.action = "林照进门";
  c.camera = "缓推";
  c.end = "停在桌前";
  c.link = "接下一段";
  c.sound = "雨声";
  c.shots = {{3, "全景", "缓推", "门"}, {3, "中景", "固定", "桌"}};
  c.people = {"阿照"};
  c.blocks = {1, 2, 3};
  c.lines = {{"林照", "走吧快走", "", std::nullopt}};
  c.caption_cues = {{3, "门外积雪"}};
  return c;
}

// Review gives either a scene result or a text saying what must be asked again. The std::get in
// the message does not run unless the check fails; on success it would throw.
SceneResult reviewed(std::vector<Clip> clips, bool last = false) {
  auto r = review_scene_clips(std::move(clips), scene(), names(), last);
  EXPECT_TRUE(std::holds_alternative<SceneResult>(r)) << std::get<std::string>(r);
  return std::holds_alternative<SceneResult>(r) ? std::get<SceneResult>(r) : SceneResult{};
}

TEST(StoryboardReview, NegationAwareWords) {
  // A negation counts when it stands before the word, even with a space or colon between them, as
  // in 禁止出现：水印. In 字幕，无 it comes after, so the word is still found.
  const struct {
    std::string_view text;
    bool found;
  } cases[] = {{"无字幕", false},      {"不要 BGM", false},       {"字幕，无", true},
               {"画面出现字幕", true}, {"禁止出现：水印", false}, {"字幕", true}};
  for (const auto& c : cases) {
    // Music and on-screen text have separate word lists, and the one BGM case needs the music
    // list.
    auto words = std::string_view(c.text).find("BGM") != std::string_view::npos
                     ? music_words()
                     : on_screen_text_words();
    EXPECT_EQ(contains_unnegated(c.text, words), c.found) << c.text;
  }
}

TEST(StoryboardReview, ACleanClipPassesWithItsSourceLine) {
  auto r = reviewed({clip()});
  ASSERT_EQ(r.clips.size(), 1u);
  const Clip& c = r.clips[0];
  EXPECT_EQ(c.warnings, std::vector<std::string>{});
  EXPECT_EQ(c.people, std::vector<std::string>{"林照"});
  // The clip quotes 走吧快走 without punctuation and without a cue. The match ignores the punctuation,
  // and the stored line takes the script's own wording for the quoted part along with its cue 低声.
  EXPECT_EQ(c.lines, (std::vector<Line>{{"林照", "走吧，快走！", "低声", std::nullopt}}));
  // The clip said 接下一段, but the scene has no further clip, so the link is replaced.
  EXPECT_EQ(c.link, "本场结束");
  EXPECT_FALSE(c.hook) << "not the episode's last scene";
  // Quoting part of the speech is enough for it not to count as omitted. Block 4 is not in the
  // clip either, yet omitted_actions stays 0, so an uncovered flash block is not counted there.
  EXPECT_EQ(r.omitted_lines, 0u);
  EXPECT_EQ(r.omitted_actions, 0u);
  EXPECT_EQ(r.heading, "夜/内 客栈");
}

TEST(StoryboardReview, RepairsLeaveWarnings) {
  const struct {
    std::string name;
    // A plain function pointer is enough because the lambdas capture nothing; each gets a fresh
    // clip() to change.
    void (*change)(Clip&);
    std::string warning;
  } cases[] = {
      {"on-screen text", [](Clip& c) { c.picture = "画面出现字幕。人物静立。"; },
       "检测到画面文字、字幕或界面元素，已移除相关描述。"},
      {"speech in the sound", [](Clip& c) { c.sound = "雨声，林照：快走"; },
       "描述中混有台词，已移除。原文台词请单列。"},
      {"an outsider", [](Clip& c) { c.action = "王五冲进来"; },
       "检测到本场出场范围以外的人物，已移除相关描述。"},
      {"a reworded line", [](Clip& c) { c.lines[0].text = "走吧慢走"; },
       "检测到新增、改写或重复台词，已移除。"},
      {"a stranger's line", [](Clip& c) { c.lines[0].speaker = "王五"; },
       "有说话人未在本场对白中出现，台词已移除。"},
      {"too many words",
       [](Clip& c) {
         // The speech has 24 characters without punctuation, and 4 seconds at 4.5 characters hold
         // 18.
         c.seconds = 4;
         c.lines[0].text = "走吧，快走！天亮之前我们必须离开这座城，不然就来不及了。";
       },
       "原文台词按每秒约 4.5 字计算，可能放不进建议时长。"},
      {"sub-shots too long",
       [](Clip& c) {
         // 5 + 1 still adds up to the clip's 6 seconds, so it is the length of the first sub-shot
         // that brings the warning, not the total.
         c.shots = {{5, "全景", "缓推", "门"}, {1, "中景", "固定", "桌"}};
       },
       "子镜头时长或数量与片段不符，已对齐时间轴。"},
      {"no slow camera", [](Clip& c) { c.shots[0].camera = "固定"; },
       "缺少缓慢运动镜头，已为最后一个子镜头补上缓推。"},
      {"pupils", [](Clip& c) { c.picture = "瞳孔微缩"; }, "检测到敏感词「瞳孔」，已改用「眼神」。"},
  };
  for (const auto& c : cases) {
    Clip one = clip();
    c.change(one);
    auto r = reviewed({one});
    ASSERT_EQ(r.clips.size(), 1u) << c.name;
    const auto& w = r.clips[0].warnings;
    EXPECT_NE(std::ranges::find(w, c.warning), w.end()) << c.name;
    // Warnings are kept in sorted order, so their position says nothing about which repair ran
    // first.
    EXPECT_TRUE(std::ranges::is_sorted(w)) << c.name;
  }
  // The sensitive word is swapped in place and the rest of the sentence stays, unlike on-screen
  // text, whose description is removed.
  Clip pupils = clip();
  pupils.picture = "瞳孔微缩";
  EXPECT_EQ(reviewed({pupils}).clips[0].picture, "眼神微缩");
  // A description that rules subtitles out is not a breach and has to come through unchanged.
  Clip negated = clip();
  negated.picture = "画面无字幕，人物静立。";
  EXPECT_EQ(reviewed({negated}).clips[0].picture, "画面无字幕，人物静立。");
}

TEST(StoryboardReview, TimeAlignmentClipCountHooksAndCaptions) {
  // 12 seconds are cut to 10 and the two sub-shots of 5 are divided again. With at most 3 seconds
  // each, 10 needs four parts, and the longer ones come first: 3, 3, 2, 2. In the same way 7
  // becomes 3, 2, 2.
  Clip ten = clip();
  ten.seconds = 12;
  ten.shots = {{5, "全景", "缓推", "门"}, {5, "中景", "固定", "桌"}};
  Clip seven = clip();
  seven.seconds = 7;
  seven.shots.clear();
  seven.caption_cues.clear();
  seven.lines.clear();
  auto r = reviewed({ten, seven, clip()}, true);
  EXPECT_EQ(r.warnings, std::vector<std::string>{"片段超过两个，已保留前两个。"});
  ASSERT_EQ(r.clips.size(), 2u);
  std::vector<std::int32_t> secs;
  for (const auto& s : r.clips[0].shots) secs.push_back(s.seconds);
  EXPECT_EQ(secs, (std::vector<std::int32_t>{3, 3, 2, 2}));
  secs.clear();
  for (const auto& s : r.clips[1].shots) secs.push_back(s.seconds);
  EXPECT_EQ(secs, (std::vector<std::int32_t>{3, 2, 2}));
  // This clip had no sub-shots, so the pictures come from its own start and end texts.
  EXPECT_EQ(r.clips[1].shots[0].picture, "门开");
  EXPECT_EQ(r.clips[1].shots[1].picture, "停在桌前");
  EXPECT_EQ(r.clips[1].hook, ClipHook::Hold) << "the episode's last clip keeps a hook";
  // The list is sorted, so back() is the last warning in byte order and not the latest one added.
  EXPECT_EQ(r.clips[1].warnings.back(), "结尾缺少可用钩子，已沿结束画面留白。");

  // Caption block 3 is still among the clip's blocks but has no cue. One is added for it, with a
  // warning that asks for a check.
  Clip uncovered = clip();
  uncovered.caption_cues.clear();
  auto covered = reviewed({uncovered});
  ASSERT_EQ(covered.clips[0].caption_cues.size(), 1u);
  EXPECT_EQ(covered.clips[0].caption_cues[0].block, 3u);
  EXPECT_EQ(covered.clips[0].warnings.back(), "有情境信息还缺少明确的可见线索，请检查。");

  // An answer without clips cannot be repaired, so the result is the problem text and not a scene
  // with warnings.
  EXPECT_EQ(std::get<std::string>(review_scene_clips({}, scene(), names(), false)),
            "没有给出片段。每场请输出 1～2 个精选片段。");
  Clip blank = clip();
  // A camera text of just a space counts as missing, and a missing basic field is asked again
  // instead of being filled in.
  blank.camera = " ";
  EXPECT_EQ(std::get<std::string>(review_scene_clips({blank}, scene(), names(), false)),
            "景别、起始画面、画面内容、人物动作、运镜或结束画面缺失。");
}

TEST(StoryboardAnswers, CuttingTheJsonOut) {
  // A fence needs a line feed after its opening and a closing fence of its own, and the line feed
  // before the closing one stays in the result. Without a fence the text passes through, prose
  // included, once a byte-order mark and leading spaces are gone.
  const struct {
    std::string name, text;
    std::optional<std::string> json;
  } cases[] = {
      {"fenced", "```json\n{\"a\":1}\n```", "{\"a\":1}\n"},
      {"no closing fence", "```json\n{\"a\":1}", std::nullopt},
      {"one line fence", "```json {\"a\":1}```", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF  {\"a\":1}", "{\"a\":1}"},
      {"prose first", "好的 {\"a\":1}", "好的 {\"a\":1}"},
  };
  for (const auto& c : cases) {
    auto got = extract_answer_json(c.text);
    // No expected JSON means that the text must lead to a new request with the problem named.
    if (c.json) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.name;
      EXPECT_EQ(std::get<std::string>(got), *c.json) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<Reask>(got)) << c.name;
      EXPECT_EQ(std::get<Reask>(got).problem, "JSON 代码块不完整。") << c.name;
    }
  }
}

TEST(StoryboardAnswers, AssetsAnswersAreCompletedFromTheCast) {
  EpisodeMaterial e;
  e.scenes = {scene()};
  e.names = names();
  // Wraps a text as a successful model answer, with truncated saying whether it was cut off at the
  // length limit.
  auto answer = [](std::string text, bool truncated = false) {
    return ai::llm::LlmResult<ai::llm::ChatAnswer>(
        ai::llm::ChatAnswer{std::move(text), {}, truncated});
  };
  // The four faults match the four warnings: 王五 is not in the cast, the clothing mentions a
  // watermark, there is no location, and 琴 does not occur in the scene.
  auto out = handle_assets_answer(
      answer(R"({"people":[{"name":"王五"},{"name":"阿照","clothing":"有水印"}],"locations":[],)"
             R"("props":[{"name":"琴","sceneIds":["s1"],"description":"旧琴"}]})"),
      e);
  ASSERT_TRUE(std::holds_alternative<Accepted<Assets>>(out));
  const auto& a = std::get<Accepted<Assets>>(out);
  // The alias 阿照 becomes 林照, the clothing is emptied, and the missing appearance is put together
  // from the person's age and appearance.
  EXPECT_EQ(a.result.people,
            (std::vector<PersonAsset>{{"林照", "十七，清瘦", "", "", "", "", ""}}));
  // With no location given, the scene's heading serves as both name and description.
  EXPECT_EQ(a.result.locations, (std::vector<SceneAsset>{{"夜/内 客栈", {"s1"}, "夜/内 客栈"}}));
  EXPECT_TRUE(a.result.props.empty()) << "a prop the scene never names";
  EXPECT_EQ(a.warnings, (std::vector<std::string>{
                            "只为本集的实际出场人物写定妆卡。",
                            "场景或道具必须使用实际存在的场次和物件，描述中没有画面文字。",
                            "补上本集主要场景。", "资产卡含画面文字、敏感词或不稳定动作。"}));
  // The JSON itself is complete here, so the truncated flag alone is enough to ask again.
  auto cut = handle_assets_answer(answer(R"({"people":[],"locations":[],"props":[]})", true), e);
  EXPECT_EQ(std::get<Reask>(cut).problem, "JSON 回答超过长度限制，请精简并写完字段。");
  // Cutting out the JSON let leading prose through; the handler then refuses it because the text
  // does not parse as an object.
  auto prose = handle_scene_answer(answer("好的 {\"clips\":[]}"), scene(), e, false);
  EXPECT_EQ(std::get<Reask>(prose).problem, "请给出字段完整的 JSON 对象。");
}

}  // namespace
}  // namespace review_test
}  // namespace quillstead::screenplay::storyboard
