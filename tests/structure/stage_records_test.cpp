// Reading, writing and storing stage lists.
#include <gtest/gtest.h>

#include "json/value.h"
#include "structure/stages.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::ai::structure::stage_records_test {
namespace {

using json::Json;

// A failure is reported without ending the test, because the fatal ASSERT macros need a function
// that returns void. The list then comes back empty, so the caller's own comparison still runs.
std::vector<ChapterStage> read(const char* text) {
  auto stages = deserialize_chapter_stages(Json::parse(text));
  EXPECT_TRUE(stages) << text << ": " << (stages ? "" : stages.error());
  return stages ? *stages : std::vector<ChapterStage>{};
}

std::string written(const std::vector<ChapterStage>& stages) {
  auto text = serialize_chapter_stages(stages);
  EXPECT_TRUE(text);
  return text ? *text : "";
}

// Input goes through the reader and then the writer, and the result is compared as text, so key
// order and left-out members count as much as values. The positional form has nine places:
// slotKey, frameId, collapsed, title, start, end, emotion, intensity and moods. The last may be
// missing, as in the row with eight. Chinese labels are stored under their English names, 悲伤 as
// sadness.
TEST(StageRecords, ReadsBothFormsAndWritesTheStoredLayout) {
  const struct {
    const char* in;
    const char* stored;
  } cases[] = {
      // Unknown keys are ignored; absent members and an empty mood list are left out.
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"startParagraph":3,"moods":[]}])",
       R"([{"title":"甲","startOffset":0,"endOffset":4}])"},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"悲伤"}])",
       R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"sadness"}])"},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":{"sadness":null},"intensity":null}])",
       R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"sadness"}])"},
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"渴望","moods":[{"startOffset":0,"endOffset":2,"mood":"紧张","intensity":3,"manual":null,"reactionVersion":2}]}])",
       R"([{"title":"甲","startOffset":0,"endOffset":4,"emotion":"desire","moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":3,"reactionVersion":2}]}])"},
      {R"([["s","f",true,"甲",0,4,"joy",7,[[0,2,"好奇",1,true,null]]]])",
       R"([{"slotKey":"s","frameId":"f","collapsed":true,"title":"甲","startOffset":0,"endOffset":4,"emotion":"joy","intensity":7,"moods":[{"startOffset":0,"endOffset":2,"mood":"curiosity","intensity":1,"manual":true}]}])"},
      {R"([[null,null,null,"",0,0,null,null]])", R"([{"title":"","startOffset":0,"endOffset":0}])"},
      // "anger" of both tables, from their Chinese labels; false flags are written.
      {R"([{"title":"甲","startOffset":0,"endOffset":4,"collapsed":false,"emotion":"愤怒","moods":[{"startOffset":0,"endOffset":2,"mood":"气愤","intensity":2,"manual":false}]}])",
       R"([{"collapsed":false,"title":"甲","startOffset":0,"endOffset":4,"emotion":"anger","moods":[{"startOffset":0,"endOffset":2,"mood":"anger","intensity":2,"manual":false}]}])"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(read(c.in)), c.stored) << c.in;
}

// A null intensity is accepted in the test above, but moods has to be a list when present. A
// positional stage takes eight or nine places, so seven and ten fail; a positional mood span has
// no such slack and fails with five of its six. An intensity of 256 is one more than eight bits
// hold.
TEST(StageRecords, RefusesMalformedLists) {
  const struct {
    const char* in;
    const char* problem;  // a piece of the reader's text
  } cases[] = {
      {R"({"title":"a"})", "expected a sequence"},
      {R"([{"startOffset":0,"endOffset":1}])", "missing field `title`"},
      {R"([{"title":"a","endOffset":1}])", "missing field `startOffset`"},
      {R"([{"title":"a","startOffset":0}])", "missing field `endOffset`"},
      {R"([{"title":"a","startOffset":-1,"endOffset":1}])", "invalid value"},
      {R"([{"title":"a","startOffset":0.5,"endOffset":1}])", "invalid type"},
      {R"([{"title":"a","startOffset":0,"endOffset":1,"intensity":256}])", "u8"},
      {R"([{"title":"a","startOffset":0,"endOffset":1,"moods":null}])", "expected a sequence"},
      {R"([{"title":"a","startOffset":0,"endOffset":1,"emotion":"忧郁"}])",
       "unknown variant `忧郁`, expected one of `joy`, `喜`, `喜悦`, `anger`"},
      {R"([[null,null,null,"a",0,1,null]])", "invalid length 7"},
      {R"([[null,null,null,"a",0,1,null,null,[],1]])", "invalid length 10"},
      {R"([{"title":"a","startOffset":0,"endOffset":1,"moods":[{"startOffset":0,"endOffset":1,"intensity":1}]}])",
       "missing field `mood`"},
      {R"([{"title":"a","startOffset":0,"endOffset":1,"moods":[[0,1,"搞笑",1,null]]}])",
       "invalid length 5"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_chapter_stages(Json::parse(c.in));
    ASSERT_FALSE(r) << c.in;
    EXPECT_NE(r.error().find(c.problem), std::string::npos) << c.in << " → " << r.error();
  }
}

TEST(StageRecords, OffsetsCountUtf16UnitsOfTheNormalisedText) {
  const std::string crlf = normalize_newlines("a\r\nb");  // a, LF, b: 3 units
  EXPECT_TRUE(stages_are_consistent(crlf, read(R"([{"title":"","startOffset":0,"endOffset":3}])")));
  // Four is the length of the raw text with its CR LF; against the three normalised units the
  // stage runs past the end.
  EXPECT_FALSE(
      stages_are_consistent(crlf, read(R"([{"title":"","startOffset":0,"endOffset":4}])")));
  const std::string wide = "𠀀x😀";  // 2 + 1 + 2 units
  EXPECT_TRUE(stages_are_consistent(
      wide,
      read(
          R"([{"title":"甲","startOffset":0,"endOffset":2},{"title":"乙","startOffset":2,"endOffset":5,"moods":[{"startOffset":3,"endOffset":5,"mood":"amusement","intensity":1}]}])")));
  // The stages join up and reach the end at 5, but the cut at 1 falls inside the surrogate pair of
  // the first character.
  EXPECT_FALSE(stages_are_consistent(
      wide,
      read(
          R"([{"title":"甲","startOffset":0,"endOffset":1},{"title":"乙","startOffset":1,"endOffset":5}])")));
  // Mood offsets obey the same rule: the stage itself fits, while its span ends at 4, between the
  // halves of the emoji.
  EXPECT_FALSE(stages_are_consistent(
      wide,
      read(
          R"([{"title":"甲","startOffset":0,"endOffset":5,"moods":[{"startOffset":3,"endOffset":4,"mood":"amusement","intensity":1}]}])")));
}

// The limit counts characters, not bytes: eighty of these take 240 bytes in UTF-8 and pass, one
// more fails. A space inside a label is fine, one at the front is not, and the control characters
// tab and U+0085 are refused. An empty label is not clean, so untitled stages have to be let
// through apart from this check.
TEST(StageRecords, TitleLabels) {
  const std::string eighty = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "字";
    return s;
  }();
  const struct {
    std::string label;
    bool clean;
  } cases[] = {{eighty, true},    {eighty + "字", false}, {"", false},   {" 甲", false},
               {"甲\t乙", false}, {"甲\u0085", false},    {"a b", true}, {"😀", true}};
  for (const auto& c : cases) EXPECT_EQ(is_clean_label(c.label, 80), c.clean) << c.label;
}

TEST(StageRecords, WritingKeepsOneRowAndCountsRevisions) {
  testing::TempDir dir;
  auto conn = testing::make_book(dir.path() / "b.dirad");
  testing::exec_ok(conn,
                   "INSERT INTO chapters (id, title, sort, content) VALUES (7, '一', 0, 'abcd')");
  const auto stages = read(R"([{"title":"甲","startOffset":0,"endOffset":4}])");
  // Only the third write passes true for the manual flag, so the 1 read back below shows that a
  // later write replaces it. The three writes must leave a single row at revision 3.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(write_chapter_structure_row(conn, 7, "abcd", stages, i == 2));
  auto stmt = conn.prepare(
      "SELECT count(*), max(edit_version), max(stages), max(manual) FROM ai_chapter_structures");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->int64(0), 1);
  EXPECT_EQ(stmt->int64(1), 3);
  EXPECT_EQ(stmt->text(2), R"([{"title":"甲","startOffset":0,"endOffset":4}])");
  EXPECT_EQ(stmt->int64(3), 1);
  // The analysis bookkeeping of an existing row stays.
  testing::exec_ok(conn,
                   "UPDATE ai_chapter_structures SET analysis_source = 'kept', mood_retry = 1");
  // An empty list still counts as a write: the revision goes from 3 to 4 and the stored list is
  // replaced, while the two columns set by hand above keep their values.
  ASSERT_TRUE(write_chapter_structure_row(conn, 7, "abcd", {}, false));
  auto kept = conn.prepare(
      "SELECT analysis_source, mood_retry, stages, edit_version FROM ai_chapter_structures");
  ASSERT_TRUE(kept && *kept->step());
  EXPECT_EQ(kept->text(0), "kept");
  EXPECT_EQ(kept->int64(1), 1);
  EXPECT_EQ(kept->text(2), "[]");
  EXPECT_EQ(kept->int64(3), 4);
  // The outer result says whether the read worked, the inner one whether a list is stored. The
  // text [] is a stored list; the text null, set next, reads as none without being an error.
  auto stored = read_chapter_stages(conn, 7);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->stages_json, "[]");
  testing::exec_ok(conn, "UPDATE ai_chapter_structures SET stages = 'null'");
  auto none = read_chapter_stages(conn, 7);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace quillstead::ai::structure::stage_records_test
