// A whole draft's text is its head and its episodes appended in turn, however
// its room is taken; a long one is written into pages asked to be huge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/huge_page_marks.h"
#include "screenplay/render.h"

namespace quillstead::screenplay {
namespace draft_render_room_test {
namespace {

using script::Block;
using script::BlockType;

constexpr ScreenplayFormat kFormats[] = {ScreenplayFormat::Fountain, ScreenplayFormat::Txt,
                                         ScreenplayFormat::Markdown};
const NamesById kNames = {{1, "沈砚"}, {2, "林川"}};

// Episode `e` of `scenes` scenes of `blocks` blocks, each block's text
// `repeat` times a line of multi-byte text; a heading that breaks a line.
EpisodeToRender episode(int e, int scenes, int blocks, int repeat) {
  EpisodeToRender out;
  out.title = e % 2 ? "雨夜" : "第" + std::to_string(e + 1) + "集：山门";
  for (int s = 0; s < scenes; ++s) {
    script::Scene scene;
    scene.id = "scene-" + std::to_string(s + 1);
    scene.heading = s % 3 ? "山门外" : "书房\r\n后窗";
    if (s % 2) scene.slug = script::HeadingSlug{"夜", "内"};
    scene.cast = {std::int64_t{1 + s % 2}, std::string("路人")};
    for (int b = 0; b < blocks; ++b) {
      std::string text = b % 3 == 1 ? "沈砚（低声）：" : "";
      for (int r = 0; r < repeat; ++r) text += "风吹过他的衣角，灯影摇晃。";
      const BlockType type = b % 5 == 4   ? BlockType::Transition
                             : b % 3 == 1 ? BlockType::Speech
                                          : BlockType::Action;
      scene.blocks.push_back(Block{type, std::move(text), {}, {}});
    }
    out.scenes.push_back(std::move(scene));
  }
  return out;
}

std::vector<EpisodeToRender> draft(int episodes, int scenes, int blocks, int repeat) {
  std::vector<EpisodeToRender> out;
  for (int e = 0; e < episodes; ++e) out.push_back(episode(e, scenes, blocks, repeat));
  return out;
}

// The head, then each episode appended to it in turn.
std::string appended(ScreenplayFormat format, const std::vector<EpisodeToRender>& episodes,
                     const PlanToRender* plan) {
  std::string out = draft_screenplay_head(format, "长夜", plan);
  for (std::size_t i = 0; i < episodes.size(); ++i)
    append_draft_episode(out, format, i + 1, episodes[i].title, episodes[i].scenes, kNames);
  return out;
}

// Empty when equal; else the sizes and the first byte that differs, not
// texts too long to print.
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const auto at = std::ranges::mismatch(got, want).in1 - got.begin();
  return std::to_string(got.size()) + " bytes against " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at);
}

PlanToRender plan() {
  PlanToRender p;
  p.logline = "一个书生找回了名字。";
  p.people = {{"沈砚", {}}, {"林川", {}}};
  p.people[0].biography.texts[1] = "书生";
  return p;
}

TEST(RenderDraftScreenplay, IsItsHeadAndEachEpisodeOnceInOrder) {
  const auto with_plan = plan();
  const std::vector<std::vector<EpisodeToRender>> drafts = {
      {}, draft(1, 1, 1, 1), draft(1, 3, 4, 2), draft(37, 4, 6, 3)};
  for (const auto& episodes : drafts) {
    for (const auto format : kFormats) {
      for (const PlanToRender* p : {&with_plan, static_cast<const PlanToRender*>(nullptr)}) {
        const std::string text = render_draft_screenplay(format, "长夜", episodes, kNames, p);
        EXPECT_EQ(difference(text, appended(format, episodes, p)), "")
            << episodes.size() << " episodes, format " << static_cast<int>(format);
        // Each episode's first scene number shows once, after the one before.
        std::size_t at = 0;
        for (std::size_t e = 1; e <= episodes.size(); ++e) {
          const std::string mark = format == ScreenplayFormat::Fountain
                                       ? " #" + std::to_string(e) + "-1#"
                                       : "\n" + std::to_string(e) + "-1\n";
          const std::string shown =
              format == ScreenplayFormat::Markdown ? "### " + mark.substr(1) : mark;
          const auto found = text.find(shown);
          ASSERT_NE(found, std::string::npos) << e;
          EXPECT_GE(found, at) << e;
          EXPECT_EQ(text.find(shown, found + 1), std::string::npos) << e;
          at = found;
        }
      }
    }
  }
}

TEST(RenderDraftScreenplay, ALongDraftIsWrittenIntoPagesAskedToBeHuge) {
  if (!testing::huge_pages_supported()) GTEST_SKIP() << "no transparent huge pages here";
  // 48 episodes of 100 blocks of about 8 KB: past 32 MB of text.
  const auto episodes = draft(48, 20, 5, 210);
  for (const auto format : {ScreenplayFormat::Txt, ScreenplayFormat::Fountain}) {
    const std::string text = render_draft_screenplay(format, "长夜", episodes, kNames, nullptr);
    ASSERT_GT(text.size(), std::size_t{32} << 20);
    EXPECT_EQ(testing::marked_for_huge_pages(text.data() + text.size() / 2), true);
    EXPECT_EQ(difference(text, appended(format, episodes, nullptr)), "");
  }
}

}  // namespace
}  // namespace draft_render_room_test
}  // namespace quillstead::screenplay
