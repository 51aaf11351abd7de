/*
 * Holds the direct reader of stored stage lists to the answers of the general route, which parses
 * strict JSON and then reads the records. A list the writer produced must be read directly and
 * give back the same stages. For other texts the direct reader may return an empty optional, which
 * leaves the text to the general route, but it may not return stages that the general route would
 * refuse or read differently. The inputs are serialized lists, hand-written texts outside the
 * writer's form, and one-byte changes of a serialized list.
 */
#include "structure/stored_stage_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "structure/stages.h"

namespace quillstead::ai::structure::stored_stage_reader_test {
namespace {

// The general reading of a stored list: strict parse, then the record reader.
std::optional<std::vector<ChapterStage>> general(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  auto stages = deserialize_chapter_stages(*value);
  if (!stages) return std::nullopt;
  return std::move(*stages);
}

// Whatever the direct reader reads, the general reading reads the same.
void expect_agrees(std::string_view text) {
  const auto direct = read_written_stage_list(text);
  // A refusal counts as agreement here, so this check alone does not prove that a text is read
  // directly. Tests that need that ask for it themselves, by an assertion or a count.
  if (!direct) return;
  const auto reference = general(text);
  ASSERT_TRUE(reference) << "read directly, refused in general: " << text;
  EXPECT_EQ(*direct, *reference) << text;
}

// Every member the writer can write, texts outside the Basic Multilingual
// Plane, an untitled stage and the largest numbers.
std::vector<ChapterStage> rich_list() {
  std::vector<ChapterStage> stages(3);
  stages[0].slot_key = "s-1";
  stages[0].frame_id = "f-😀";
  stages[0].collapsed = false;
  stages[0].title = "开端𠀋";
  stages[0].end = 12;
  stages[0].emotion = StageEmotion::Desire;
  stages[0].intensity = 255;
  // The last two fields are optional. Across the three spans they are true with 0, an absent flag
  // with 3, and false with an absent number, so a reader that confuses 0 or false with absent
  // gives unequal lists.
  stages[0].moods.push_back({0, 4, ReaderMood::Compassion, 5, true, std::uint8_t{0}});
  stages[0].moods.push_back({4, 9, ReaderMood::Amusement, 1, std::nullopt, std::uint8_t{3}});
  stages[1].collapsed = true;
  stages[1].start = 12;
  // Nineteen digits: above the signed 64-bit maximum 9223372036854775807 and below the unsigned
  // 18446744073709551615, so reading through a signed type would show. The twenty-digit unsigned
  // maximum is listed further down among the texts left to the general reading.
  stages[1].end = 9999999999999999999ull;
  stages[1].moods.push_back({12, 20, ReaderMood::Tension, 2, false, std::nullopt});
  stages[2].title = "结尾 ~";
  stages[2].start = 9999999999999999999ull;
  stages[2].end = 9999999999999999999ull;
  stages[2].emotion = StageEmotion::Joy;
  return stages;
}

std::string written(const std::vector<ChapterStage>& stages) {
  auto text = serialize_chapter_stages(stages);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. A failed write is reported with its error and then yields an empty text.
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

TEST(ReadWrittenStageList, ReadsWhatTheWriterWritesAsTheGeneralReadingDoes) {
  std::vector<std::vector<ChapterStage>> lists = {{}, rich_list()};
  // Both loops stop at the enumerator named in their bound, so an emotion added after Desire or a
  // mood added after Compassion stays untested until the bound moves.
  for (std::size_t e = 0; e <= static_cast<std::size_t>(StageEmotion::Desire); ++e) {
    ChapterStage stage;
    stage.title = "甲";
    stage.end = 4;
    stage.emotion = static_cast<StageEmotion>(e);
    for (std::size_t m = 0; m <= static_cast<std::size_t>(ReaderMood::Compassion); ++m)
      stage.moods.push_back({m, m + 1, static_cast<ReaderMood>(m), 3, std::nullopt, std::nullopt});
    lists.push_back({stage});
  }
  for (const auto& list : lists) {
    const std::string text = written(list);
    const auto direct = read_written_stage_list(text);
    // Asserted before expect_agrees, which would let a refusal pass.
    ASSERT_TRUE(direct) << text;
    EXPECT_EQ(*direct, list) << text;
    expect_agrees(text);
  }
  // An empty mood list is never written but reads as none.
  const auto empty_moods =
      read_written_stage_list(R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":[]}])");
  ASSERT_TRUE(empty_moods);
  EXPECT_TRUE((*empty_moods)[0].moods.empty());
  expect_agrees(R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":[]}])");
}

// Texts the writer never writes are left to the general reading, whether it
// accepts them (the first group) or not.
TEST(ReadWrittenStageList, LeavesEveryOtherTextToTheGeneralReading) {
  const std::string ok = R"({"title":"甲","startOffset":0,"endOffset":4})";
  // The direct reader must refuse each text; general_reads tells what the general route then makes
  // of it. The first group shows why the fallback matters: an escaped title, swapped members or a
  // space after a comma still read as stages there.
  const struct {
    std::string text;
    bool general_reads;
  } cases[] = {
      {" [" + ok + "]", true},
      {"[" + ok + "] ", true},
      {"[" + ok + ", " + ok + "]", true},
      {R"([{"startOffset":0,"title":"甲","endOffset":4}])", true},
      {R"([{"title":"甲","frameId":"f","startOffset":0,"endOffset":4}])", true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"喜"}])", true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":{"joy":null}}])", true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"intensity":null}])", true},
      {R"([{"slotKey":null,"title":"甲","startOffset":0,"endOffset":4}])", true},
      {R"([{"title":"\u7532","startOffset":0,"endOffset":4}])", true},
      {R"([{"title":"a\"b","startOffset":0,"endOffset":4}])", true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"x":1}])", true},
      {R"([["k","f",null,"甲",0,4,"悲伤",3]])", true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":[[0,2,"tension",3,true,7]]}])",
       true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":[{"startOffset":0,"endOffset":2,"mood":"紧张","intensity":3}]}])",
       true},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":3,"x":1}]}])",
       true},
      {R"([{"title":"甲","startOffset":0,"endOffset":18446744073709551615}])", true},
      // Refused by both.
      {"", false},
      {"null", false},
      {"{}", false},
      {"[", false},
      {"[" + ok, false},
      {"[" + ok + ",]", false},
      {"[" + ok + "]x", false},
      {"[" + ok + "][]", false},
      {"\xEF\xBB\xBF[" + ok + "]", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":04}])", false},
      {R"([{"title":"甲","startOffset":-0,"endOffset":4}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4.0}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4e0}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":18446744073709551616}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"intensity":256}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"Joy"}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":null}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":3,"manual":1}]}])",
       false},
      {R"([{"title":"甲","title":"乙","startOffset":0,"endOffset":4}])", false},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"endOffset":4}])", false},
      {"[{\"title\":\"a\tb\",\"startOffset\":0,\"endOffset\":4}]", false},
      {"[{\"title\":\"\xC0\x80\",\"startOffset\":0,\"endOffset\":4}]", false},      // overlong
      {"[{\"title\":\"\xED\xA0\x80\",\"startOffset\":0,\"endOffset\":4}]", false},  // surrogate
      {"[{\"title\":\"\xF4\x90\x80\x80\",\"startOffset\":0,\"endOffset\":4}]", false},
      {"[{\"title\":\"\xE7\x94\",\"startOffset\":0,\"endOffset\":4}]", false},  // cut short
      {"[{\"title\":\"\xFF\",\"startOffset\":0,\"endOffset\":4}]", false},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_written_stage_list(c.text)) << c.text;
    EXPECT_EQ(general(c.text).has_value(), c.general_reads) << c.text;
  }
}

// Every one-byte change of a written list (a byte dropped, replaced or
// added) either reads the same both ways or is left to the general reading.
TEST(ReadWrittenStageList, NoOneByteChangeOfAWrittenListReadsDifferently) {
  const std::string text = written(rich_list());
  // Twenty-three bytes: JSON punctuation, characters that can alter numbers or literals, and bytes
  // that break UTF-8 sequences. The NUL is appended separately because a std::string built from a
  // literal ends at the first NUL.
  const std::string bytes = std::string("09,:\"{}[] \\-.eEnt\x7F\x80\xBF\xF0\xED") + '\0';
  std::size_t read_directly = 0;
  // The index runs one past the last byte so that bytes are also added at the very end, where
  // there is nothing to drop or replace. Inside the text each position gives one drop, 23
  // insertions and 22 or 23 replacements, since replacing a byte by itself changes nothing and is
  // skipped.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    std::vector<std::string> changed;
    if (i < text.size()) changed.push_back(text.substr(0, i) + text.substr(i + 1));
    for (char b : bytes) {
      changed.push_back(text.substr(0, i) + b + text.substr(i));
      if (i < text.size() && text[i] != b) {
        std::string replaced = text;
        replaced[i] = b;
        changed.push_back(replaced);
      }
    }
    for (const auto& c : changed) {
      expect_agrees(c);
      if (read_written_stage_list(c)) ++read_directly;
    }
  }
  // Digits changed inside numbers, for one, still read directly.
  EXPECT_GT(read_directly, 100u);
}

}  // namespace
}  // namespace quillstead::ai::structure::stored_stage_reader_test
