/*
 * Checks the last clean-up of a scene's lines: joining neighbouring lines of one person, closing
 * flashbacks left open, and forming a heading from its parts. The first two change the list of
 * blocks in place and return how many joins or additions they made, so the tests compare both the
 * count and the resulting lines. Headings are returned as a new value. The block helpers give all
 * lines the same source, and one card for each type, so two lines can be joined unless a case
 * changes something.
 */
#include "convert/scene_normalise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::convert {
namespace scene_normalise_test {
namespace {

using script::Block;
using script::BlockType;

// 陆衡 is here so that a second person can be recognised in an action line, which rules out a join.
const std::vector<std::string> kNames = {"林照", "陆衡", "张三"};
constexpr script::SourceRange kSrc{10, 20};

// The source and card can be set singly, because a join needs both lines to have the same source
// range and a card; two lines that both lack a source are not joined either.
Block action(std::string text, std::optional<script::SourceRange> src = kSrc,
             std::optional<std::int64_t> card = 5) {
  return {BlockType::Action, std::move(text), card, src};
}
Block speech(std::string text) { return {BlockType::Speech, std::move(text), 8, kSrc}; }

std::vector<std::string> texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

TEST(NormalizeSceneLines, JoinsOnePersonsMovementsAndOneSpeakersWords) {
  // Joined to 林照抬手。 these make 80 and 81 characters.
  const std::string fits(72, 'x');
  // 林照抬手，转身 is 7 characters and the final stop is one more, so 72 x's make 80, which may still be
  // joined, and 73 make 81, which may not.
  const std::string long_tail(73, 'x');
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::vector<std::string> after;
    std::size_t merges;
  };
  // Joining drops the repeated name and turns the first stop into a comma, but a line about the
  // head keeps the stop, and one about putting on clothes gains 身. A comma inside the first line
  // is allowed, which is what lets a third line join: 林照抬手，转身。 already has one. A semicolon,
  // another person, a time cut or told speech keeps the lines apart. Speech lines keep a note such
  // as （低声） in the joined text, but a change of voice such as OS prevents the join.
  const Case cases[] = {
      {"two actions",
       {action("林照抬手。"), action("林照转身离开。")},
       {"林照抬手，转身离开。"},
       1},
      {"head", {action("林照抬手。"), action("林照头顶冒汗。")}, {"林照抬手。头顶冒汗。"}, 1},
      {"clothes", {action("林照起身。"), action("林照穿上外衣。")}, {"林照起身，身穿上外衣。"}, 1},
      {"passing through",
       {action("林照起身。"), action("林照穿过走廊。")},
       {"林照起身。", "林照穿过走廊。"},
       0},
      {"comma inside",
       {action("林照抬手，示意。"), action("林照转身。")},
       {"林照抬手，示意，转身。"},
       1},
      {"semicolon inside",
       {action("林照抬手；示意。"), action("林照转身。")},
       {"林照抬手；示意。", "林照转身。"},
       0},
      {"no final stop",
       {action("林照抬手！"), action("林照转身。")},
       {"林照抬手！", "林照转身。"},
       0},
      {"other source",
       {action("林照抬手。"), action("林照转身。", script::SourceRange{0, 5})},
       {"林照抬手。", "林照转身。"},
       0},
      {"one without a card",
       {action("林照抬手。"), action("林照转身。", kSrc, std::nullopt)},
       {"林照抬手。", "林照转身。"},
       0},
      {"no source at all",
       {action("林照抬手。", std::nullopt), action("林照转身。", std::nullopt)},
       {"林照抬手。", "林照转身。"},
       0},
      {"just fits",
       {action("林照抬手。"), action("林照转身" + fits + "。")},
       {"林照抬手，转身" + fits + "。"},
       1},
      {"too long",
       {action("林照抬手。"), action("林照转身" + long_tail + "。")},
       {"林照抬手。", "林照转身" + long_tail + "。"},
       0},
      {"another person named",
       {action("林照抬手。"), action("林照转身看陆衡。")},
       {"林照抬手。", "林照转身看陆衡。"},
       0},
      {"a time cut",
       {action("林照抬手。"), action("林照转身，片刻后离开。")},
       {"林照抬手。", "林照转身，片刻后离开。"},
       0},
      {"speech told in the second line",
       {action("林照抬手。"), action("林照转身说要走。")},
       {"林照抬手。", "林照转身说要走。"},
       0},
      {"another person named in the first line",
       {action("林照看向陆衡。"), action("林照转身。")},
       {"林照看向陆衡。", "林照转身。"},
       0},
      {"three in a row",
       {action("林照抬手。"), action("林照转身。"), action("林照迈步离开。")},
       {"林照抬手，转身，迈步离开。"},
       2},
      {"same text twice",
       {action("林照抬手。"), action("林照抬手。")},
       {"林照抬手。", "林照抬手。"},
       0},
      {"speech with a note",
       {speech("张三：走吧。"), speech("张三（低声）：快点。")},
       {"张三：走吧。（低声）快点。"},
       1},
      {"voices differ",
       {speech("张三：走吧。"), speech("张三（低声OS）：快点。")},
       {"张三：走吧。", "张三（低声OS）：快点。"},
       0},
      {"not canonical",
       {speech("张三（OS）：走吧。"), speech("张三（画外音）：快点。")},
       {"张三（OS）：走吧。", "张三（画外音）：快点。"},
       0},
      {"no final punctuation",
       {speech("张三：走吧"), speech("张三：快点。")},
       {"张三：走吧", "张三：快点。"},
       0},
      {"flash lines stay",
       {{BlockType::Flash, "[闪回]：甲", 5, kSrc}, {BlockType::Flash, "[闪回]：乙", 5, kSrc}},
       {"[闪回]：甲", "[闪回]：乙"},
       0},
  };
  for (const auto& c : cases) {
    auto blocks = c.blocks;
    // Each join removes one block, so three lines that become one count as 2.
    EXPECT_EQ(normalize_scene_lines(blocks, kNames), c.merges) << c.name;
    EXPECT_EQ(texts(blocks), c.after) << c.name;
  }
}

TEST(NormalizeSceneLines, WithoutKnownNamesNoActionIsJoined) {
  std::vector<Block> blocks = {action("林照抬手。"), action("林照转身离开。")};
  // The same pair is joined in the first case above. Without the list of names the shared 林照
  // cannot be recognised as a person, so nothing may be dropped.
  EXPECT_EQ(normalize_scene_lines(blocks, {}), 0u);
  EXPECT_EQ(blocks.size(), 2u);
}

// The number added is what was opened less what was cut back: two flashbacks and one [切回] leave
// one. [闪出] opens a passage as [闪回] does. The block's type decides, so an action line that merely
// begins with the marker text is ignored.
TEST(CheckFlashMarkers, ClosesWhatTheSceneLeavesOpen) {
  const auto flash = [](std::string text) -> Block {
    return {BlockType::Flash, std::move(text), std::nullopt, std::nullopt};
  };
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::size_t added;
  };
  const Case cases[] = {
      {"two flashbacks, one cut back",
       {flash("[闪回]：甲"), flash("[闪回]：乙"), flash("[切回]：丙"), action("林照抬手。")},
       1},
      {"all closed", {flash("[闪回]：甲"), flash("[切回]：乙")}, 0},
      {"a flash-out opened", {flash("[闪出]：石阶上一把剑。")}, 1},
      {"plain lines only", {action("[闪回]：不是标记行")}, 0},
  };
  for (const auto& c : cases) {
    auto blocks = c.blocks;
    EXPECT_EQ(check_flash_markers(blocks), c.added) << c.name;
    ASSERT_EQ(blocks.size(), c.blocks.size() + c.added) << c.name;
    // The added blocks stand after the scene's own and carry neither a card nor a source, since no
    // passage text lies behind them.
    for (std::size_t i = c.blocks.size(); i < blocks.size(); ++i)
      EXPECT_EQ(blocks[i], (Block{BlockType::Flash, "[切回]：", std::nullopt, std::nullopt}));
  }
}

TEST(SceneSlugFromParts, KeepsTheRepliesWordsWhenTheyFormNoSlug) {
  // These parts form no slug, so all three are kept as words in the heading and the slug is left
  // empty. Nothing the reply said is lost.
  EXPECT_EQ(scene_slug_from_parts(" 内 ", "客厅", "黄昏"),
            (SceneHeading{"黄昏/内 客厅", std::nullopt}));
  // 内外 is accepted and written as 内/外. With a slug formed, the heading holds just the place,
  // trimmed of its spaces.
  EXPECT_EQ(scene_slug_from_parts("内外", " 客厅 ", "夜"),
            (SceneHeading{"客厅", script::HeadingSlug{"夜", "内/外"}}));
}

}  // namespace
}  // namespace scene_normalise_test
}  // namespace quillstead::convert
