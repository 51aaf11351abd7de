/*
 * Runs check_episode_split over hand-made plans for a fixed set of three chapters and compares its
 * answer with an exact message. The helpers build scenes, episodes and plans that are valid as
 * they come, so a case breaks a rule through what it changes. Paragraphs are counted in two ways
 * that must agree: an episode's ends are numbered within their chapters, while its scenes are
 * numbered from the episode's own start. A second test accepts a plan that splits one chapter and
 * joins two others, and asks twice.
 */
#include "screenplay/episode_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::screenplay {
namespace episode_split_test {
namespace {

using script::ChapterInfo;
using script::EpisodePlan;
using script::OutlineScene;

OutlineScene scene(std::uint64_t start, std::uint64_t end) {
  OutlineScene out;
  out.start_para = start;
  out.end_para = end;
  out.location = "山门";
  out.summary = "林照入门";
  return out;
}

// An episode from (a, p) to (b, q) with one scene over `paragraphs`.
EpisodePlan episode(std::int64_t a, std::uint64_t p, std::int64_t b, std::uint64_t q,
                    std::uint64_t paragraphs) {
  EpisodePlan out;
  out.from = {a, p};
  out.to = {b, q};
  out.event = "林照拜师";
  out.hook = "陆衡失踪";
  out.hook_kind = "悬念";
  // The caller works out `paragraphs` by hand: chapter 1 from 0 to chapter 2 paragraph 4 is 20 + 5
  // = 25, so the scene ends at 24. It must be at least 1, since the subtraction is unsigned and
  // would wrap at 0.
  out.scenes = {scene(0, paragraphs - 1)};
  return out;
}

Plan plan_of(std::vector<EpisodePlan> episodes) {
  Plan out;
  out.logline = "少年拜师";
  out.skeleton = "处境→能力";
  out.episodes = std::move(episodes);
  return out;
}

// Chapters 1 (20 paragraphs), 2 (5) and 3 (8).
std::vector<ChapterInfo> chapters(std::uint64_t start = 0) {
  // `start` moves the first chapter alone: with 4, its paragraphs 4 to 19 remain, which is 16.
  return {{1, "一", "h1", 20, start}, {2, "二", "h2", 5, 0}, {3, "三", "h3", 8, 0}};
}

// No value from the check means the plan is accepted; it becomes "ok" so that one column can hold
// either result.
std::string verdict(const Plan& plan, const std::vector<ChapterInfo>& chosen, Grouping grouping) {
  return check_episode_split(plan, chosen, grouping).value_or("ok");
}

// Some cases break more than one rule, and the expected message then fixes which is tested first.
// The per-chapter half stops at paragraph 9 and also leaves chapters 2 and 3 out, yet it gets the
// per-chapter message, not the one for uncovered text.
TEST(EpisodeSplit, RulesInOrder) {
  // A fresh valid plan on each call, so a change to one variant can't reach another. The second
  // episode has 5 + 8 = 13 paragraphs.
  const auto whole = [] { return std::vector{episode(1, 0, 1, 19, 20), episode(2, 0, 3, 7, 13)}; };
  auto blank_hook = whole();
  blank_hook[0].hook = " \n";
  auto spaced_kind = whole();
  spaced_kind[0].hook_kind = " 反转 ";
  auto exclaimed_kind = whole();
  exclaimed_kind[0].hook_kind = "反转！";
  auto four_scenes = whole();
  four_scenes[0].scenes = {scene(0, 4), scene(5, 9), scene(10, 14), scene(15, 19)};
  auto no_scenes = whole();
  no_scenes[0].scenes.clear();
  auto gap = whole();
  gap[0].scenes = {scene(0, 3), scene(5, 19)};
  auto short_scenes = whole();
  // No gap here, but the last scene ends at 18 where the episode ends at 19, which has its own
  // message.
  short_scenes[0].scenes = {scene(0, 3), scene(4, 18)};
  auto skipped = whole();
  skipped[0].scenes[0].action = script::SceneAction::Skip;
  auto condensed = whole();
  condensed[0].scenes[0].action = script::SceneAction::Condense;
  auto no_location = whole();
  // A single full-width space has to count as blank, so trimming ASCII spaces alone would not do.
  no_location[1].scenes[0].location = "　";
  auto past_end = whole();
  // Thirteen paragraphs are numbered 0 to 12, so 13 is one past the end.
  past_end[1].scenes = {scene(0, 13)};

  struct Case {
    const char* what;
    Plan plan;
    std::vector<ChapterInfo> chosen;
    Grouping grouping;
    std::string expected;
  };
  const Case cases[] = {
      {"no chapters before anything else", Plan{}, {}, Grouping::Story, "请选择小说章节"},
      {"blank logline, no episodes", plan_of({}), chapters(), Grouping::Merge,
       "请补全简介、主线骨架和分集"},
      {"two chapters story", plan_of(whole()), chapters(), Grouping::Story, "ok"},
      {"split chapter, then whole chapters",
       plan_of({episode(1, 0, 1, 9, 10), episode(1, 10, 1, 19, 10), episode(2, 0, 3, 7, 13)}),
       chapters(), Grouping::Story, "ok"},
      {"merge wants one episode", plan_of(whole()), chapters(), Grouping::Merge,
       "合并方式只生成一集"},
      {"merge of all three", plan_of({episode(1, 0, 3, 7, 33)}), chapters(), Grouping::Merge, "ok"},
      {"merge ending early", plan_of({episode(1, 0, 2, 4, 25)}), chapters(), Grouping::Merge,
       "分集未覆盖所选原文"},
      {"start paragraph 4, from 0", plan_of({episode(1, 0, 1, 19, 20)}), chapters(4),
       Grouping::Story, "分集必须连续覆盖原文"},
      {"start paragraph 4, into the next chapter", plan_of({episode(1, 4, 2, 4, 21)}), chapters(4),
       Grouping::Story, "半章不能和另一章拼成一集"},
      {"start paragraph 4 rest of chapter",
       plan_of({episode(1, 4, 1, 19, 16), episode(2, 0, 2, 4, 5), episode(3, 0, 3, 7, 8)}),
       chapters(4), Grouping::PerChapter, "ok"},
      {"to equals paragraph count", plan_of({episode(1, 0, 1, 20, 21)}), chapters(),
       Grouping::Story, "分集段号越界"},
      {"unknown end chapter", plan_of({episode(1, 0, 9, 3, 4)}), chapters(), Grouping::Story,
       "找不到分集结束章"},
      {"end chapter behind the start", plan_of({episode(1, 0, 1, 19, 20), episode(2, 0, 1, 3, 4)}),
       chapters(), Grouping::Story, "找不到分集结束章"},
      {"spanning chapters ending inside", plan_of({episode(1, 0, 2, 2, 23)}), chapters(),
       Grouping::Story, "半章不能和另一章拼成一集"},
      {"per chapter spanning two", plan_of({episode(1, 0, 2, 4, 25), episode(3, 0, 3, 7, 8)}),
       chapters(), Grouping::PerChapter, "每章一集需要覆盖本章剩余全部原文"},
      {"per chapter half", plan_of({episode(1, 0, 1, 9, 10)}), chapters(), Grouping::PerChapter,
       "每章一集需要覆盖本章剩余全部原文"},
      {"blank hook", plan_of(blank_hook), chapters(), Grouping::Story,
       "每集需要核心事件、结尾钩子及类型"},
      {"hook kind with spaces", plan_of(spaced_kind), chapters(), Grouping::Story, "ok"},
      {"hook kind with a mark", plan_of(exclaimed_kind), chapters(), Grouping::Story,
       "每集需要核心事件、结尾钩子及类型"},
      {"four scenes", plan_of(four_scenes), chapters(), Grouping::Story, "每集安排 1–3 场"},
      {"no scenes", plan_of(no_scenes), chapters(), Grouping::Story, "每集安排 1–3 场"},
      {"scene gap", plan_of(gap), chapters(), Grouping::Story,
       "各场需连续覆盖本集原文，并填写地点与要点"},
      {"scenes stop short", plan_of(short_scenes), chapters(), Grouping::Story,
       "场次没有覆盖本集全部段落"},
      {"skipped scene", plan_of(skipped), chapters(), Grouping::Story,
       "各场需连续覆盖本集原文，并填写地点与要点"},
      {"condensed scene", plan_of(condensed), chapters(), Grouping::Story, "ok"},
      {"blank location", plan_of(no_location), chapters(), Grouping::Story,
       "各场需连续覆盖本集原文，并填写地点与要点"},
      {"scene past the episode", plan_of(past_end), chapters(), Grouping::Story,
       "各场需连续覆盖本集原文，并填写地点与要点"},
      {"episode after the last chapter", plan_of({episode(1, 0, 3, 7, 33), episode(3, 0, 3, 7, 8)}),
       chapters(), Grouping::Story, "分集超出小说范围"},
      {"stops before the last chapter", plan_of({episode(1, 0, 2, 4, 25)}), chapters(),
       Grouping::Story, "分集未覆盖所选原文"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verdict(c.plan, c.chosen, c.grouping), c.expected) << c.what;
}

TEST(EpisodeSplit, StoryGroupingSplitsAndJoinsChapters) {
  // (A 0–9 of 20), (A 10–19), (B 0 – C last): the Part's accepted example,
  // with two scenes in the last episode.
  auto last = episode(2, 0, 3, 7, 13);
  // Scene numbers run on across the chapter border: 0 to 4 are chapter 2's five paragraphs and 5
  // to 12 are chapter 3's eight.
  last.scenes = {scene(0, 4), scene(5, 12)};
  const auto plan = plan_of({episode(1, 0, 1, 9, 10), episode(1, 10, 1, 19, 10), last});
  EXPECT_FALSE(check_episode_split(plan, chapters(), Grouping::Story));
  // The same twice: the check keeps nothing between calls.
  EXPECT_FALSE(check_episode_split(plan, chapters(), Grouping::Story));
}

}  // namespace
}  // namespace episode_split_test
}  // namespace quillstead::screenplay
