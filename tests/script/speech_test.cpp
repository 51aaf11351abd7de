/*
 * Checks how a line of dialogue is split into the speaker's name, bracketed notes, a voice mark
 * and the spoken text. parse_speech_line is tested for each of these in turn, and
 * split_parentheticals for the bracket rule itself. Positions are byte offsets into the line, so a
 * Chinese character takes three.
 */
#include "script/speech.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace speech_test {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
using Notes = std::vector<std::string>;

struct Case {
  const char* line;
  const char* name;
  Notes notes;
  std::optional<std::string> voice;
};

TEST(ParseSpeechLine, SpeakerNotesAndVoice) {
  // A full-width colon ends the name even when an ASCII one comes earlier, as in 甲:乙：丙. A voice
  // mark is taken out of the note it shares, and a bracketed one overrides one stuck to the name.
  // The suffix is cut from Latin names too, so BOS gives B. An unclosed bracket stays part of the
  // name.
  const Case cases[] = {
      {"张三：你好", "张三", {}, std::nullopt},
      {"张三OS：你好", "张三", {}, "OS"},
      {"张三（OS）：你好", "张三", {}, "OS"},
      {"张三(os)：你好", "张三", {}, "OS"},
      {"张三（画外音）：你好", "张三", {}, "OS"},
      {"张三（VO）：", "张三", {}, "VO"},
      {"张三（内心独白）：", "张三", {}, "VO"},
      {"李四（低声 VO）：走吧", "李四", {"低声"}, "VO"},
      {"李四（低声）：走吧", "李四", {"低声"}, std::nullopt},
      {"王五（冷笑）（OS）：滚", "王五", {"冷笑"}, "OS"},
      {"王五VO（off）：", "王五", {}, "OS"},
      {"BOS：走", "B", {}, "OS"},
      {" 张 三 （笑）：", "张 三", {"笑"}, std::nullopt},
      {"赵六（小声）说：好", "赵六说", {"小声"}, std::nullopt},
      {"甲:乙：丙", "甲:乙", {}, std::nullopt},
      {"：你好", "", {}, std::nullopt},
      {"张三（）：好", "张三", {}, std::nullopt},
      {"张三（低声：好", "张三（低声", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = parse_speech_line(c.line);
    EXPECT_EQ(s.name, c.name) << c.line;
    EXPECT_EQ(s.notes, c.notes) << c.line;
    EXPECT_EQ(s.voice, c.voice) << c.line;
  }
}

TEST(ParseSpeechLine, NameSpansPointAtTheNameInTheLine) {
  // A note in the middle splits the name in two: 赵六 takes bytes 0..6, the bracketed note twelve
  // more, and 说 is 18..21. Joining the spans must give back the name exactly.
  const std::pair<const char*, Spans> cases[] = {
      {"张三：你好", {{0, 6}}},
      {" 张 三 （笑）：", {{1, 8}}},
      {"赵六（小声）说：好", {{0, 6}, {18, 21}}},
      {"张三OS：你好", {{0, 6}}},
      {"：你好", {}},
  };
  for (const auto& [line, spans] : cases) {
    const auto s = parse_speech_line(line);
    EXPECT_EQ(s.name_spans, spans) << line;
    std::string joined;
    for (const auto& [from, to] : s.name_spans)
      joined += std::string_view(line).substr(from, to - from);
    EXPECT_EQ(joined, s.name) << line;
  }
}

TEST(ParseSpeechLine, SpokenTextCutIntoRuns) {
  using Parts = std::vector<SpeechPart>;
  // Spaces after the colon are kept, and an empty bracket still makes a part. With sixteen
  // characters before an ASCII colon the line is no longer taken as speech, so it has no parts and
  // is all name.
  const std::pair<const char*, Parts> cases[] = {
      {"张三：你好", {{"你好", false}}},
      {"A: b", {{" b", false}}},
      {"张三：（笑）好啊（停顿）", {{"笑", true}, {"好啊", false}, {"停顿", true}}},
      {"张三：（）", {{"", true}}},
      {"一二三四五六七八九十一二三四五六:说", {}},
      {"张三", {}},
  };
  for (const auto& [line, parts] : cases) EXPECT_EQ(parse_speech_line(line).parts, parts) << line;
  EXPECT_EQ(parse_speech_line("一二三四五六七八九十一二三四五六:说").name,
            "一二三四五六七八九十一二三四五六:说");
}

TEST(SplitParentheticals, BracketsCloseOnlyWithTheirOwnKindAndDoNotNest) {
  // The first closing bracket ends the run opened at 0, giving bytes 0..5, and the rest "c)" is
  // plain text.
  const auto runs = split_parentheticals("(a(b)c)");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, 0u);
  EXPECT_EQ(runs[0].end, 5u);
  EXPECT_TRUE(runs[0].bracketed);
  EXPECT_FALSE(runs[1].bracketed);
  const auto mixed = split_parentheticals("(a）");
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_FALSE(mixed[0].bracketed);
  EXPECT_TRUE(split_parentheticals("").empty());
}

}  // namespace
}  // namespace speech_test
}  // namespace quillstead::script
