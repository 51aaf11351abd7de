/*
 * Pins the rebuilding of script lines into their present form and the maps that carry old offsets
 * to new ones. rebuild_script_lines joins cues with their dialogue and moves slugs out of
 * headings, while convert_legacy_script_lines rewrites voice marks. Both take text with one record
 * per line and count offsets in UTF-16 units. The last test covers the speech line parser.
 */
#include "script/rebuild.h"

#include <gtest/gtest.h>

#include "script/legacy.h"
#include "script/speech.h"

namespace quillstead::script {
namespace {

ScriptLine kind(LineKind k) { return ScriptLine::bare(k); }

TEST(RebuildScriptLines, MergesACueWithItsParentheticalAndDialogue) {
  const auto out = rebuild_script_lines("林照\n不甘\n又迟了？\n下一行",
                                        {kind(LineKind::Cue), kind(LineKind::Parenthetical),
                                         kind(LineKind::Dialogue), kind(LineKind::Action)});
  EXPECT_EQ(out.text, "林照：（不甘）又迟了？\n下一行");
  EXPECT_EQ(write_script_lines(out.lines), R"(["s","a"])");
  // A piece is the old line start, the offset within that line, the length and the new start. 不甘
  // began at 3 and lands at 4, behind 林照：（, and the added marks belong to no piece.
  const std::vector<RebuildPiece> want = {{0, 0, 2, 0}, {3, 0, 2, 4}, {6, 0, 4, 7}, {11, 0, 3, 12}};
  EXPECT_EQ(out.map, want);
}

TEST(RebuildScriptLines, StrayLinesAndEnclosedParentheticals) {
  // A parenthetical that already has brackets gets no second pair.
  EXPECT_EQ(
      rebuild_script_lines("林照\n（不甘）", {kind(LineKind::Cue), kind(LineKind::Parenthetical)})
          .text,
      "林照：（不甘）");
  EXPECT_EQ(rebuild_script_lines("林照", {kind(LineKind::Cue)}).text, "林照：");
  // Without a cue there is nobody to join to, so the dialogue stays on its own line.
  EXPECT_EQ(
      rebuild_script_lines("低声\n走吧", {kind(LineKind::Parenthetical), kind(LineKind::Dialogue)})
          .text,
      "（低声）\n走吧");
}

TEST(RebuildScriptLines, MovesTheSlugOutOfAHeadingAndCollectsItsCast) {
  ScriptLine heading = ScriptLine::object(LineKind::Heading);
  heading.sid = "s1";
  ScriptLine speaker = ScriptLine::object(LineKind::Speech);
  speaker.e = 7;
  const auto out =
      rebuild_script_lines("内 · 山门 · 日\n林照：走\n阿秀：好\n林照：再走",
                           {heading, speaker, kind(LineKind::Speech), kind(LineKind::Speech)});
  EXPECT_EQ(out.text, "山门\n林照：走\n阿秀：好\n林照：再走");
  // The cast takes speakers in order of appearance, by id where the record has one and by name
  // otherwise. 林照 enters as 7 from the first line and again by name from the third, whose record
  // has no id.
  EXPECT_EQ(write_script_lines({out.lines[0]}),
            R"([{"k":"h","sid":"s1","hf":1,"tm":"日","ie":"内","cs":[7,"阿秀","林照"]}])");
  // 山门 stands 4 units into the old heading, behind "内 · ", and now starts at 0.
  EXPECT_EQ(out.map[0], (RebuildPiece{0, 4, 2, 0}));

  // An inexact word or a trailing blank keeps the heading whole, with hf unset.
  for (const char* kept : {"内外 · 山门 · 日", "内 · 山门 · 白天", "内 · 山门 · 日 "}) {
    const auto same = rebuild_script_lines(kept, {heading});
    EXPECT_EQ(same.text, kept);
    EXPECT_FALSE(same.lines[0].hf);
  }
}

TEST(RebuildScriptLines, CountsCharactersOutsideTheBmpTwice) {
  const auto out = rebuild_script_lines("😀\n林", {kind(LineKind::Cue), kind(LineKind::Dialogue)});
  EXPECT_EQ(out.text, "😀：林");
  // 😀 takes two units, so 林 starts at 3 on both sides: the colon fills the place of the line
  // break.
  EXPECT_EQ(out.map[1], (RebuildPiece{3, 0, 1, 3}));
  EXPECT_EQ(map_through_rebuild(out.map, 3), 3u);
  EXPECT_EQ(map_through_rebuild(out.map, 4), 4u);
}

TEST(ConvertLegacyScriptLines, MovesTheVoiceMarkIntoBrackets) {
  // The marks change over: OS becomes VO, while VO and OV become OS, in either case. A note
  // already there takes the mark into its own brackets, and the colon stays as typed.
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"张三 os：走吧", "张三（VO）：走吧"}, {"李四（冷笑）(VO)：好", "李四（冷笑OS）：好"},
      {"王五OV：嗯", "王五（OS）：嗯"},      {"王五OS：嗯", "王五（VO）：嗯"},
      {"赵六 vo:来", "赵六（OS）:来"},       {"林照（低声）：走", "林照（低声）：走"},
      {"赵六：没有标记", "赵六：没有标记"},
  };
  for (const auto& c : cases) {
    const auto out = convert_legacy_script_lines(c.line, {kind(LineKind::Speech)});
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], c.want) << c.line;
  }
  // An action record keeps its line untouched even when the text looks like speech. The kept
  // prefix is then the whole line: 8, 0 and 2 units.
  const auto other = convert_legacy_script_lines(
      "张三 os：走吧\n\n😀",
      {kind(LineKind::Action), kind(LineKind::Action), kind(LineKind::Action)});
  const std::vector<LineChange> want = {{0, 0, 8, 0, 0}, {9, 9, 0, 0, 0}, {10, 10, 2, 0, 0}};
  EXPECT_EQ(other.changes, want);
}

TEST(ConvertLegacyScriptLines, ChangesCarryOffsets) {
  const auto out = convert_legacy_script_lines("甲\n张三 os：走吧",
                                               {kind(LineKind::Action), kind(LineKind::Speech)});
  // 张三 os：走吧 → 张三（VO）：走吧: prefix 张三 (2), suffix ：走吧 (3).
  ASSERT_EQ(out.changes.size(), 2u);
  EXPECT_EQ(out.changes[1], (LineChange{2, 2, 2, 5, 6}));
  // Offset 6 lies past the old end 5, so it shifts by the difference of the ends, 6 - 5 = 1.
  EXPECT_EQ(map_through_changes(out.changes, 2 + 6), 2u + 7);  // 走 moves by one
  EXPECT_EQ(map_through_changes(out.changes, 2 + 1), 2u + 1);  // inside the name
  EXPECT_EQ(map_through_changes(out.changes, 2 + 3),
            2u + 3);  // inside the change: min(rel, new end)
}

TEST(ParseSpeechLine, NameNotesAndVoice) {
  const auto a = parse_speech_line("李四（低声）：走吧");
  EXPECT_EQ(a.name, "李四");
  EXPECT_EQ(a.notes, std::vector<std::string>{"低声"});
  EXPECT_FALSE(a.voice);
  // The parser reports the mark as it stands; the changeover from OS to VO belongs to the
  // conversion alone.
  const auto b = parse_speech_line("王五OS：……");
  EXPECT_EQ(b.name, "王五");
  EXPECT_EQ(b.voice, "OS");
  const auto c = parse_speech_line("甲(内心)：想");
  // 内心 in brackets is read as the voice VO, so it doesn't appear among the notes as well.
  EXPECT_EQ(c.voice, "VO");
  EXPECT_TRUE(c.notes.empty());
}

}  // namespace
}  // namespace quillstead::script
