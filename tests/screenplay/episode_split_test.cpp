#include "screenplay/episode_split.h"

#include <gtest/gtest.h>

#include "support/outline_scene.h"

namespace quillstead::screenplay {
namespace episode_split_test {
namespace {

using testing::outline_scene;

// Chapter 10 with 3 paragraphs (from the second on), chapter 20 with 2.
const std::vector<script::ChapterInfo> kChapters = {{10, "一", "h", 3, 1}, {20, "二", "h", 2, 0}};

script::EpisodePlan ep(std::int64_t c1, std::uint64_t p1, std::int64_t c2, std::uint64_t p2,
                       std::vector<script::OutlineScene> scenes) {
  script::EpisodePlan e;
  e.from = {c1, p1};
  e.to = {c2, p2};
  e.event = "事";
  e.hook = "钩";
  e.hook_kind = "反转";
  e.scenes = std::move(scenes);
  return e;
}

Plan plan_of(std::vector<script::EpisodePlan> episodes) {
  Plan p;
  p.logline = "一句";
  p.skeleton = "骨";
  p.episodes = std::move(episodes);
  return p;
}

TEST(EpisodeSplit, ChecksCoverageGroupingAndEveryEpisode) {
  auto no_event = ep(10, 0, 20, 1, {outline_scene(0, 4)});
  no_event.event = " ";
  auto no_hook = ep(10, 0, 20, 1, {outline_scene(0, 4)});
  no_hook.hook_kind.clear();
  Plan empty_logline = plan_of({ep(10, 1, 10, 2, {outline_scene(0, 1)})});
  empty_logline.logline = "";
  const struct {
    const char* what;
    Plan plan;
    Grouping grouping;
    std::optional<std::string> fault;
  } cases[] = {
      {"two sound episodes",
       plan_of({ep(10, 1, 10, 2, {outline_scene(0, 1)}),
                ep(20, 0, 20, 1, {outline_scene(0, 0), outline_scene(1, 1)})}),
       Grouping::Story, std::nullopt},
      {"one episode over both, story", plan_of({ep(10, 1, 20, 1, {outline_scene(0, 3)})}),
       Grouping::Story, "半章不能和另一章拼成一集"},
      {"merge takes both in one", plan_of({ep(10, 1, 20, 1, {outline_scene(0, 3)})}),
       Grouping::Merge, "半章不能和另一章拼成一集"},
      {"merge in two",
       plan_of({ep(10, 1, 10, 2, {outline_scene(0, 1)}), ep(20, 0, 20, 1, {outline_scene(0, 1)})}),
       Grouping::Merge, "请选择小说章节合并方式"},
      {"perChapter over both", plan_of({ep(10, 1, 20, 1, {outline_scene(0, 3)})}),
       Grouping::PerChapter, "请选择小说章节合并方式"},
      {"paragraph beyond the chapter", plan_of({ep(10, 1, 10, 3, {outline_scene(0, 2)})}),
       Grouping::Story, "分集段号越界"},
      {"unknown chapter", plan_of({ep(30, 0, 30, 0, {outline_scene(0, 0)})}), Grouping::Story,
       "分集段号越界"},
      {"starts before the chosen paragraphs",
       plan_of({ep(10, 0, 10, 2, {outline_scene(0, 2)}), ep(20, 0, 20, 1, {outline_scene(0, 1)})}),
       Grouping::Story, "分集必须按顺序接续，不能重叠或跳段"},
      {"a gap",
       plan_of({ep(10, 1, 10, 1, {outline_scene(0, 0)}), ep(20, 0, 20, 1, {outline_scene(0, 1)})}),
       Grouping::Story, "分集必须按顺序接续，不能重叠或跳段"},
      {"stops short", plan_of({ep(10, 1, 10, 2, {outline_scene(0, 1)})}), Grouping::Story,
       "分集没有覆盖全部所选段落"},
      {"four scenes",
       plan_of({ep(10, 1, 10, 2,
                   {outline_scene(0, 0), outline_scene(1, 1), outline_scene(1, 1),
                    outline_scene(1, 1)}),
                ep(20, 0, 20, 1, {outline_scene(0, 1)})}),
       Grouping::Story, "第1集需要一到三个场景"},
      {"scenes short of the episode",
       plan_of({ep(10, 1, 10, 2, {outline_scene(0, 0)}), ep(20, 0, 20, 1, {outline_scene(0, 1)})}),
       Grouping::Story, "第1集：场景大纲未覆盖全部原文"},
      {"no logline", empty_logline, Grouping::Story, "剧集架构不完整"},
      {"no episodes", plan_of({}), Grouping::Story, "剧集架构不完整"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_episode_split(c.plan, kChapters, c.grouping), c.fault) << c.what;
  const std::vector<script::ChapterInfo> whole = {{10, "一", "h", 3, 0}, {20, "二", "h", 2, 0}};
  EXPECT_EQ(check_episode_split(plan_of({ep(10, 0, 20, 1, {outline_scene(0, 4)})}), whole,
                                Grouping::Story),
            std::nullopt);
  EXPECT_EQ(check_episode_split(plan_of({no_event}), whole, Grouping::Story), "第1集缺少核心事件");
  EXPECT_EQ(check_episode_split(plan_of({no_hook}), whole, Grouping::Story), "第1集缺少钩子类型");
}

}  // namespace
}  // namespace episode_split_test
}  // namespace quillstead::screenplay
