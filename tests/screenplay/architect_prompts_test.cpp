/*
 * Pins the exact text sent to the model for planning a screenplay and the way long chapters are
 * cut up for it. Instructions are compared byte for byte with stored files, while headers,
 * numbered paragraphs and the joined input are compared with literals. Chapter text is split into
 * paragraphs, turned into numbered lines and packed into batches, and the tests probe each size
 * limit on both sides.
 */
#include "screenplay/architect_prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillstead::screenplay {
namespace architect_prompts_test {
namespace {

// Opened as binary so that line ends are compared as stored. A missing file fails the expectation
// and gives an empty text, which then fails the comparison as well.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(QS_SOURCE_DIR) + "/tests/screenplay/golden/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ArchitectPrompts, InstructionsAreTheTwentyLinesOfTheChoice) {
  struct Case {
    Fidelity fidelity;
    Grouping grouping;
    const char* file;
  };
  const Case cases[] = {
      {Fidelity::Balanced, Grouping::Story, "architect_instructions_balanced_story.txt"},
      {Fidelity::Faithful, Grouping::PerChapter, "architect_instructions_faithful_perChapter.txt"},
      {Fidelity::Cinematic, Grouping::Merge, "architect_instructions_cinematic_merge.txt"},
  };
  for (const auto& c : cases) {
    const std::string text = architect_instructions(c.fidelity, c.grouping);
    EXPECT_EQ(text, golden(c.file)) << c.file;
    // Twenty lines have 19 line breaks between them, and the last line must end without one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19) << c.file;
    EXPECT_NE(text.back(), '\n');
  }
}

TEST(ArchitectPrompts, SummaryInstructionBytes) {
  EXPECT_EQ(kSummaryInstruction.size(), 137u);
  EXPECT_TRUE(kSummaryInstruction.ends_with("输出 JSON {\"summary\":\"…\"}。"));
}

TEST(ArchitectPrompts, ParagraphsKeepEmptyLinesAndTheirNumbers) {
  // The chapter has 4 paragraphs and is read from number 2, so its header says 2–3. The text ends
  // in a line break, which makes an empty fourth paragraph; dropping it would leave number 3
  // without a line.
  const PromptChapter chapter{{7, "第一章", "h", 4, 2}, "甲\n\n乙\n"};
  const auto paragraphs = split_paragraphs(chapter.text);
  EXPECT_EQ(paragraphs, (std::vector<std::string_view>{"甲", "", "乙", ""}));
  EXPECT_EQ(chapter_header(chapter.info), "章 ID 7《第一章》段 2–3\n");
  EXPECT_EQ(paragraph_lines(chapter), (std::vector<std::string>{"[段2]乙\n", "[段3]\n"}));
  // A carriage return stays with its paragraph.
  EXPECT_EQ(paragraph_lines({{1, "t", "h", 2, 0}, "a\r\nb"}),
            (std::vector<std::string>{"[段0]a\r\n", "[段1]b\n"}));
}

TEST(ArchitectPrompts, LongSelectionFromTheNextCharacter) {
  // Characters, not bytes, counted over the whole texts: paragraphs before
  // the start count too.
  std::string chinese;
  // These 20000 characters are 60000 bytes. With the 20000 letters of the second chapter the
  // selection comes to 40000 characters, which is still not long; a count in bytes would already
  // call it long.
  for (int i = 0; i < 20000; ++i) chinese += "字";
  const std::vector<PromptChapter> exact = {{{1, "a", "h", 1, 5}, chinese},
                                            {{2, "b", "h", 1, 0}, std::string(20000, 'x')}};
  EXPECT_FALSE(is_long_selection(exact));
  auto longer = exact;
  // A line break counts as a character too, so this makes 40001.
  longer[1].text += "\n";
  EXPECT_TRUE(is_long_selection(longer));
}

TEST(ArchitectPrompts, BatchesCloseBeforeTheLimitWouldBeReached) {
  // With 10 more the batch holds 48000 and stays whole; with 11 it would hold 48001, so the second
  // line opens a new batch and the short third one joins it.
  const std::string big(47990, 'a');
  EXPECT_EQ(paragraph_batches({big, std::string(10, 'b')}).size(), 1u);
  const auto split = paragraph_batches({big, std::string(11, 'b'), "c"});
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0], big);
  EXPECT_EQ(split[1], std::string(11, 'b') + "c");
  // A line over the limit stands alone.
  const auto alone = paragraph_batches({"x", std::string(48001, 'y'), "z"});
  // The oversized line is neither cut nor dropped: the batch before it is closed and the line
  // after it starts another.
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(alone[1].size(), 48001u);
  EXPECT_TRUE(paragraph_batches({}).empty());
}

TEST(ArchitectPrompts, ArchitectureInput) {
  EXPECT_EQ(architecture_input(R"({"前情":"","前批":null})", "章 ID 1《a》段 0–0\n[段0]x\n"),
            "已确认的架构与前情：\n{\"前情\":\"\",\"前批\":null}\n所选小说：\n章 ID 1《a》段 "
            "0–0\n[段0]x\n");
}

}  // namespace
}  // namespace architect_prompts_test
}  // namespace quillstead::screenplay
