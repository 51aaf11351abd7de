// The facts one walk of a line finds, against each check's own reading of
// the line: its counts, close-up, time jump, the subject of its first
// sentence and whether it holds a second picture.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/quality_lines.h"
#include "convert/wording_checks.h"
#include "screenplay/render.h"
#include "script/predicates.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::convert {
namespace line_facts_test {
namespace {

using script::Block;
using script::BlockType;

// Pieces that each reading treats in its own way: names, pronouns, the
// openings that leave out a subject, leading marks and time words, every
// separator of both splits, numerals and units, white space, broken bytes.
const std::vector<std::string> kPieces = {
    "李明",   "李明月", "王五",     "弟子",     "他",   "她",       "它",       "他人",
    "伸手",   "转身",   "点了点头", "▲",        "，",   "、",       " ",        "\u3000",
    "\n",     "突然",   "随后",     "（低声）", "（",   "）",       "；",       "？",
    ".",      ";",      "?",        "!",        "！",   "。",       "…",        "特",
    "写",     "特写",   "三",       "天",       "后",   "一路上",   "3",        "个月",
    "推开门", "头顶",   "山",       "a",        "\xFF", "\xE3\x80", "\xE7\x89", "\x80"};

std::string random_line(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> count(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) out += kPieces[pick(rng)];
  return out;
}

std::string_view longest_opening_name(const std::vector<std::string>& cast,
                                      std::string_view sentence) {
  std::string_view best;
  std::size_t best_chars = 0;
  for (const auto& name : cast)
    if (!name.empty() && sentence.starts_with(name) && text::char_count(name) > best_chars) {
      best = name;
      best_chars = text::char_count(name);
    }
  return best;
}

// The facts as the separate checks read them, each splitting the line for
// itself.
LineFacts facts_by_each_check(const Block& block, const std::vector<std::string>& cast) {
  LineFacts want;
  const std::string_view text = block.text;
  want.visible = text::count_visible_chars(text);
  want.close_up = text.find("特写") != std::string_view::npos;
  if (block.type != BlockType::Plain && block.type != BlockType::Action) return want;
  want.chars = text::char_count(text);
  want.time_jump = script::has_time_jump(text);
  for (const auto sentence : split_at_chars(text, "；？.;?!！。")) {
    if (text::is_blank(sentence)) continue;
    const auto stripped = strip_line_marks(sentence);
    if (starts_with_pronoun(stripped))
      want.opening = Opening::Pronoun;
    else if (script::starts_with_action_opening(stripped))
      want.opening = Opening::NoSubject;
    break;
  }
  bool opened = false;
  std::string_view subject;
  for (const auto sentence : split_at_chars(text, "；？！。")) {
    const auto stripped = strip_line_marks(sentence);
    if (!opened) {
      if (text::is_blank(stripped)) continue;
      opened = true;
      subject = longest_opening_name(cast, stripped);
      continue;
    }
    const bool goes_on = text::is_blank(stripped) || starts_with_pronoun(stripped) ||
                         script::starts_with_action_opening(stripped) ||
                         stripped.starts_with("头顶") ||
                         (!subject.empty() && stripped.starts_with(subject));
    if (!goes_on) {
      want.several = true;
      break;
    }
  }
  return want;
}

void expect_same(const LineFacts& got, const LineFacts& want, const std::string& line) {
  EXPECT_EQ(got.visible, want.visible) << line;
  EXPECT_EQ(got.close_up, want.close_up) << line;
  EXPECT_EQ(got.chars, want.chars) << line;
  EXPECT_EQ(got.opening, want.opening) << line;
  EXPECT_EQ(got.several, want.several) << line;
  EXPECT_EQ(got.time_jump, want.time_jump) << line;
}

TEST(LineFacts, OneWalkFindsWhatEachCheckFindsOnRandomLines) {
  const std::vector<std::string> cast = {"李明", "李明月", "王五", ""};
  const BlockType types[] = {BlockType::Action, BlockType::Plain, BlockType::Speech,
                             BlockType::Flash, BlockType::Transition};
  std::mt19937 rng(20270102);
  std::size_t pronouns = 0;
  std::size_t missing = 0;
  std::size_t several = 0;
  for (int i = 0; i < 20000; ++i) {
    const Block block{types[i % 5], random_line(rng), std::nullopt, std::nullopt};
    const auto want = facts_by_each_check(block, cast);
    expect_same(line_facts(block, cast), want, block.text);
    pronouns += want.opening == Opening::Pronoun;
    missing += want.opening == Opening::NoSubject;
    several += want.several;
  }
  // The lines reach every outcome often.
  EXPECT_GT(pronouns, 200u);
  EXPECT_GT(missing, 200u);
  EXPECT_GT(several, 200u);
}

// A first sentence cut at a separator only the subject check splits at: the
// second-picture check reads a longer one, stripped for itself.
TEST(LineFacts, SentencesTheTwoSplitsCutDifferentlyAreReadEachTheirOwnWay) {
  const std::vector<std::string> cast = {"李明", "王五"};
  const std::string lines[] = {
      "他.李明推开门。王五转身。", "▲李明;他走。山在远处。", "。 他人.伸手！李明走。",
      "（低声）李明?他。王五来。", "李明。。他。",           "突然 ；它。山",
  };
  for (const auto& text : lines) {
    const Block block{BlockType::Action, text, std::nullopt, std::nullopt};
    expect_same(line_facts(block, cast), facts_by_each_check(block, cast), text);
  }
  const Block opened_by_pronoun{BlockType::Action, "他.李明推开门。王五转身。", std::nullopt,
                                std::nullopt};
  const auto facts = line_facts(opened_by_pronoun, cast);
  EXPECT_EQ(facts.opening, Opening::Pronoun);
  EXPECT_TRUE(facts.several);
}

// The episode's length from the walked counts is the rendered text's.
TEST(LineFacts, EpisodeLengthFromTheWalkedCountsIsTheRenderedOne) {
  const screenplay::NamesById names{{1, "李明"}};
  std::mt19937 rng(7);
  for (int e = 0; e < 40; ++e) {
    std::vector<script::Scene> scenes(2);
    for (std::size_t s = 0; s < scenes.size(); ++s) {
      scenes[s].id = "scene-" + std::to_string(s + 1);
      scenes[s].heading = "山门";
      scenes[s].cast = {std::int64_t{1}};
      for (int b = 0; b < 30; ++b)
        scenes[s].blocks.push_back({b % 2 ? BlockType::Action : BlockType::Plain, random_line(rng),
                                    std::nullopt, std::nullopt});
    }
    const std::vector<std::string> cast = {"李明"};
    const auto walked = episode_visible_length(scenes, 5, names, [&](std::size_t s, std::size_t b) {
      return line_facts(scenes[s].blocks[b], cast).visible;
    });
    std::string rendered;
    screenplay::render_screenplay(rendered, screenplay::ScreenplayFormat::Txt, scenes, 5, names,
                                  false, false);
    EXPECT_EQ(walked, static_cast<std::uint64_t>(text::count_visible_chars(rendered))) << e;
  }
}

}  // namespace
}  // namespace line_facts_test
}  // namespace quillstead::convert
