/*
 * Compares the text the prompt builders return with exact strings, so a changed character in a
 * checked prompt fails a test. The long system texts are held in golden files, the short ones in
 * the code. passage() and line() supply input, and the batch test checks how lines are split over
 * outline requests.
 */
#include "convert/scene_prompts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace quillstead::convert {
namespace scene_prompts_test {
namespace {

using script::Fidelity;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened is reported by
// name and read as empty text, so the comparison fails as well.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(QS_SOURCE_DIR) + "/tests/convert/golden/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SceneSource passage() {
  SceneSource p;
  p.title = "第一章";
  p.people = {{12, "林照", {"阿照"}}, {7, "陆\"衡", {}}};
  return p;
}

// These tests compare text and counts, so both source offsets can stay 0.
SourceLine line(std::uint64_t index, std::string text, std::uint64_t dialogue = 0,
                std::vector<std::string> speakers = {}) {
  return {std::move(text), std::move(speakers), index, 0, 0, dialogue};
}

std::string repeated(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ScenePrompts, SystemTextsAreTheFixedTextsByteForByte) {
  EXPECT_EQ(scene_system_text(passage(), Fidelity::Cinematic),
            golden("scene_system_cinematic.txt"));
  EXPECT_EQ(episode_system_text(passage(), Fidelity::Balanced, 2),
            golden("episode_system_balanced_2.txt"));
  EXPECT_EQ(outline_system_text(passage(), Fidelity::Faithful, true),
            golden("outline_system_faithful_review.txt"));
  // Without review only the action guidance differs.
  auto plain = golden("outline_system_faithful_review.txt");
  const std::string review = "纯背景解释可建议 skip 或 condense，剧情、伏笔与信息揭示须保留";
  // If the golden text no longer holds this sentence, find gives npos and replace throws, so the
  // test cannot pass on an unchanged text.
  plain.replace(plain.find(review), review.size(), "纯背景解释建议 condense，其余用 keep");
  EXPECT_EQ(outline_system_text(passage(), Fidelity::Faithful, false), plain);
}

TEST(ScenePrompts, BriefOfAPassageWithoutCards) {
  SceneSource empty;
  empty.title = "无人";
  // A passage with no people or places still gets both labels, each with an empty list.
  const auto brief = build_writer_brief(empty, Fidelity::Cinematic);
  EXPECT_TRUE(
      brief.ends_with("\n改编力度：大幅压缩，集中主线的核心爽点、因果和结局。\n章节名：无人\n人物正"
                      "式名及别名：[]\n地点：[]"));
}

TEST(ScenePrompts, ListingNumbersLinesWithTheirDialogueShare) {
  const std::string whole = repeated("甲", 3600);
  // One character over the limit: 2600 + 401 + 600 = 3601. The excerpt keeps the first 2600 and
  // the last 600, so all 401 丙 vanish.
  const std::string longer = repeated("乙", 2600) + repeated("丙", 401) + repeated("丁", 600);
  struct Case {
    const char* name;
    SourceLine line;
    bool excerpt;
    std::string listed;
  };
  const Case cases[] = {
      {"share 0 hides the speakers", line(3, "林照说。", 0, {"林照", "陆衡"}), false,
       "[段3]林照说。\n"},
      {"share without speakers", line(0, "“走”", 35), false, "[段0]（对白约35%）“走”\n"},
      {"share with speakers", line(1, "“走”", 50, {"林照", "陆衡"}), false,
       "[段1]（对白约50%，可能的说话人：林照、陆衡）“走”\n"},
      {"3600 characters stay whole", line(0, whole), true, "[段0]" + whole + "\n"},
      {"3601 characters are cut", line(0, longer), true,
       "[段0]" + repeated("乙", 2600) + "…（此段过长，拆场时展示节选）…" + repeated("丁", 600) +
           "\n"},
      {"the full form never cuts", line(0, longer), false, "[段0]" + longer + "\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(number_source_lines({c.line}, c.excerpt), c.listed) << c.name;
}

TEST(ScenePrompts, OutlineBatchesStayWithinOneRequest) {
  const auto sizes = [](std::size_t lines, std::size_t chars) {
    std::vector<SourceLine> in;
    for (std::size_t i = 0; i < lines; ++i) in.push_back(line(i, repeated("字", chars)));
    std::vector<std::size_t> out;
    for (const auto& batch : batch_outline_lines(in)) out.push_back(batch.size());
    return out;
  };
  // Four lines come to 14120, or 3530 each for 3500 characters; the fifth would make 17650 and
  // starts a new batch.
  EXPECT_EQ(sizes(5, 3500), (std::vector<std::size_t>{4, 1}));  // 14120, then 17650
  // Without the cap four such lines would count at least 32000, far past the 17650 that is already
  // split.
  EXPECT_EQ(sizes(5, 8000), (std::vector<std::size_t>{4, 1}));  // weighs as 3600
  EXPECT_EQ(sizes(3, 10), (std::vector<std::size_t>{3}));
  // No lines give one empty batch, not an empty list.
  EXPECT_EQ(sizes(0, 0), (std::vector<std::size_t>{0}));
}

TEST(ScenePrompts, UserTextsAndTheSceneBlock) {
  auto p = passage();
  p.stage_hints = {"段0–1：开端", "段2–2：转折"};
  // The empty second line is still listed, as [段1], so the numbering keeps matching the source.
  p.lines = {line(0, "林照上山。"), line(1, "")};
  EXPECT_EQ(outline_user_text(p, p.lines),
            "已有章节阶段（参考）：段0–1：开端；段2–2：转折\n待划分的带编号原文：\n[段0]"
            "林照上山。\n[段1]\n");
  EXPECT_EQ(episode_user_text(3, R"({"event":"拜师"})", "第二集 · 钩子：失踪", p),
            "第 3 集\n{\"event\":\"拜师\"}\n上集实际结尾与钩子：第二集 · 钩子：失踪\n带段号原文：\n"
            "[段0]林照上山。\n[段1]\n");

  script::OutlineScene scene;
  scene.int_ext = "外";
  scene.location = "山门";
  scene.time_of_day = "晨";
  scene.characters = {"林照", "陆衡"};
  scene.summary = "入门";
  EXPECT_EQ(scene_block(scene, "柴房 林照睡下"),
            "本场：外 · 山门 · 晨\n出场：林照、陆衡\n本场要点：入门\n上场结束时：柴房 林照睡下\n"
            "改编提示：保留可拍的动作，人物说的话写成对白\n\n");
  scene.action = script::SceneAction::Condense;
  // With no characters and no previous ending, the labels remain with nothing after them.
  scene.characters.clear();
  EXPECT_EQ(scene_block(scene, ""),
            "本场：外 · 山门 · 晨\n出场：\n本场要点：入门\n上场结束时：\n"
            "改编提示：精简背景交代，保留已有的人物行动和剧情信息，人物说的话写成对白\n\n");
}

}  // namespace
}  // namespace scene_prompts_test
}  // namespace quillstead::convert
