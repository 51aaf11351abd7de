// The language model's analysis of a chapter carried through a rename, on a
// real book file: observations, candidate sources and their candidates, the
// analysis baseline, and the stage structure.
#include "lore/ai_carry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "facts/setting_fixture.h"
#include "lore/ai_changes.h"
#include "lore/candidates.h"
#include "structure/stages.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::lore::ai_carry_test {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::kSqlLiterals;
using testing::rows_of;
using testing::text_of;

std::string s(std::int64_t v) { return std::to_string(v); }

// 林远 at byte 10 of the first line and byte 72 of the text (in the third
// line); the second line holds no name.
const std::string kLine1 = "0123456789林远说：走吧。";
const std::string kLine2 = "苏晚点头，没有说话。";
const std::string kLine3 = "天亮时林远回来了。";
const std::string kOld = kLine1 + "\n" + kLine2 + "\n" + kLine3;
// Offsets are bytes in the old text. The new name is 9 bytes against 6, so text after the first
// occurrence moves by 3 and text after the second by 6.
const NameReplacement kRename{{10, 72}, "林远", "林云峰"};
const std::string kNew = "0123456789林云峰说：走吧。\n" + kLine2 + "\n天亮时林云峰回来了。";

// Puts analysis rows on chapter ch[1] by plain SQL and runs the carry on it. The tests then read
// the tables back, since the carry itself returns nothing but success or an error.
class AiCarry : public testing::SettingBook {
 protected:
  std::int64_t chapter() const { return ch[1]; }

  // The stored text and the text that is fingerprinted are separate arguments, so a test can file
  // a baseline whose two columns disagree. An empty source is stored as NULL.
  void baseline(const std::optional<std::string>& source, const std::string& hash_of) {
    auto r = db::execute(conn,
                         "INSERT INTO ai_chapters(chapter_id,text_hash,source_text) VALUES "
                         "(?1,?2,?3)",
                         chapter(), text::text_fingerprint(hash_of), source);
    ASSERT_TRUE(r.has_value()) << r.error().data();
  }
  // The defaults put the old name in both name and value but not in target, so a row shows which
  // columns a rename rewrites. An empty start is stored as NULL.
  void observation(std::int64_t id, std::optional<std::int64_t> start, const std::string& quote,
                   const std::string& name = "林远", const std::string& target = "苏晚",
                   const std::string& value = "林远") {
    auto r = db::execute(conn,
                         "INSERT INTO ai_observations(id,name,kind,field,target,value,chapter_id,"
                         "quote,source_start) VALUES (?1,?2,'person','关系',?3,?4,?5,?6,?7)",
                         id, name, target, value, chapter(), quote, start);
    ASSERT_TRUE(r.has_value()) << r.error().data();
  }
  // A candidate as the analysis files it, with its empty chapter-less row.
  std::int64_t candidate(const std::string& name) {
    exec_ok(conn, "INSERT INTO ai_candidates(type,name) VALUES ('person','" + name + "')");
    // Read before the next insert, which would otherwise replace it with the id of the source row.
    auto id = conn.last_insert_rowid();
    exec_ok(conn, "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES (" +
                      s(id) + ",NULL,'')");
    return id;
  }
  std::int64_t source(std::int64_t candidate_id, std::int64_t start, std::int64_t end,
                      const std::string& payload) {
    auto r = db::execute(conn,
                         "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,source_start,"
                         "source_end,payload) VALUES (?1,?2,?3,?4,?5)",
                         candidate_id, chapter(), start, end, payload);
    EXPECT_TRUE(r.has_value());
    return conn.last_insert_rowid();
  }
  // Includes meta, so a comparison of two dumps also notices a dirty mark that was set without any
  // analysis row changing.
  std::vector<std::string> ai_state() {
    return testing::dump_tables(
        conn,
        {"SELECT * FROM ai_chapters", "SELECT * FROM ai_observations ORDER BY id",
         "SELECT * FROM ai_candidate_sources ORDER BY id",
         "SELECT * FROM ai_candidates ORDER BY id", "SELECT * FROM meta"},
        kSqlLiterals);
  }
  std::expected<void, AppError> carry(const std::string& old_text, const NameReplacement& r) {
    return carry_ai_data_through_edit(conn, chapter(), old_text, r);
  }
};

// Stored and expected payloads both go through the production writer, so the tests compare
// contents without spelling out its JSON layout.
std::string payload(const Found& f) {
  auto t = write_candidate_payload(f);
  EXPECT_TRUE(t.has_value());
  return t.value_or("");
}

// Row 1 stands before the name at 5 and keeps its start, yet its quote becomes the whole renamed
// line. Row 2 sits right after the name and goes from 16 to 19. Row 5 moves from 32 to 35, but
// keeps its quote and names because its line holds no occurrence. Rows that cannot be placed in
// the text stay exactly as they were.
TEST_F(AiCarry, MovesObservationsAndRebuildsTheQuotesOfRenamedLines) {
  baseline(kOld, kOld);
  observation(1, 5, "旧句", "林远", "苏晚", "林远");
  // The old name covers bytes 10 to 16, so 16 is the first byte after it and takes the full shift
  // of 3.
  observation(2, 16, "旧句");
  observation(3, 12, "旧句");                    // inside the name: lands on the new name's start
  observation(4, std::nullopt, "…天亮时林远…");  // found by its quote in the third line
  observation(5, 32, "原话", "林远", "林远", "林远");  // a line without the name
  // 说 covers bytes 16 to 19; 17 is no character boundary, so it falls back to 16 and then moves to
  // 19.
  observation(6, 17, "旧句");                          // inside 说: snaps to its start
  observation(7, 5000, "远处");                        // past the text: left alone
  observation(8, std::nullopt, "不存在的话");
  ASSERT_TRUE(carry(kOld, kRename).has_value());

  const std::string line1 = "'0123456789林云峰说：走吧。'";
  EXPECT_EQ(rows_of(conn,
                    "SELECT id,source_start,quote,name,target,value FROM ai_observations "
                    "ORDER BY id",
                    kSqlLiterals),
            (std::vector<std::string>{
                "1|5|" + line1 + "|'林云峰'|'苏晚'|'林云峰'",
                "2|19|" + line1 + "|'林云峰'|'苏晚'|'林云峰'",
                "3|10|" + line1 + "|'林云峰'|'苏晚'|'林云峰'",
                "4|66|'天亮时林云峰回来了。'|'林云峰'|'苏晚'|'林云峰'",
                "5|35|'原话'|'林远'|'林远'|'林远'",
                "6|19|" + line1 + "|'林云峰'|'苏晚'|'林云峰'",
                "7|5000|'远处'|'林远'|'苏晚'|'林远'",
                "8|NULL|'不存在的话'|'林远'|'苏晚'|'林远'",
            }));
  // Text and fingerprint are replaced together; a fingerprint left on the old text would make the
  // next carry treat this baseline as not matching.
  EXPECT_EQ(rows_of(conn, "SELECT text_hash, source_text FROM ai_chapters", kSqlLiterals),
            std::vector<std::string>{"'" + text::text_fingerprint(kNew) + "'|'" + kNew + "'"});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM meta WHERE key='ai_changes_dirty'"), 1);
}

// The source at 10 to 16 covers an occurrence, so its range becomes 10 to 19 and its payload is
// rewritten. Name, parent, aliases, field values and the second member of a link change when they
// equal the old name. The brief and the role quote keep it, and so do a field's own name and the
// link's third member.
TEST_F(AiCarry, RewritesThePayloadsOfTouchedSourcesAndRederivesTheirCandidates) {
  baseline(kOld, kOld);
  const auto lin = candidate("林远");
  const auto su = candidate("苏晚");
  const auto touched = source(lin, 10, 16,
                              payload({.name = "林远",
                                       .kind = "person",
                                       .aliases = {"林远", "阿远"},
                                       .brief = "林远的剑",
                                       .fields = {{"林远", "林远"}, {"身份", "剑客"}},
                                       .story_role_quote = "林远说",
                                       .links = {{"关系", "林远", "林远"}},
                                       .parent = "林远"}));
  // Stored with a space before it: an untouched payload is kept as written.
  const std::string untouched_payload =
      " " + payload({.name = "苏晚", .kind = "person", .parent = "林远"});
  // Lies in the second line, so its range moves by 3 to 35 and 41 while its payload stays,
  // although its parent is the old name.
  const auto untouched = source(su, 32, 38, untouched_payload);
  // A negative start marks no place in the text, so neither end moves, not even the 16 that would
  // otherwise become 19.
  const auto unplaced = source(su, -1, 16, untouched_payload);
  // This candidate was filed with just a type and a name, so deriving it again from its payload
  // could show as a difference in the full row.
  const auto su_before = rows_of(conn, "SELECT * FROM ai_candidates WHERE id=" + s(su));
  ASSERT_TRUE(carry(kOld, kRename).has_value());

  EXPECT_EQ(text_of(conn,
                    "SELECT source_start||'-'||source_end FROM ai_candidate_sources "
                    "WHERE id=" +
                        s(touched)),
            "10-19");
  // The payload keeps the new name among its aliases, while the candidate derived from it lists 阿远
  // alone: an alias equal to the candidate's name is left out there.
  EXPECT_EQ(text_of(conn, "SELECT payload FROM ai_candidate_sources WHERE id=" + s(touched)),
            payload({.name = "林云峰",
                     .kind = "person",
                     .aliases = {"林云峰", "阿远"},
                     .brief = "林远的剑",
                     .fields = {{"林远", "林云峰"}, {"身份", "剑客"}},
                     .story_role_quote = "林远说",
                     .links = {{"关系", "林云峰", "林远"}},
                     .parent = "林云峰"}));
  EXPECT_EQ(rows_of(conn,
                    "SELECT source_start,source_end,payload FROM ai_candidate_sources WHERE "
                    "id IN (" +
                        s(untouched) + "," + s(unplaced) + ") ORDER BY id"),
            (std::vector<std::string>{"35|41|" + untouched_payload, "-1|16|" + untouched_payload}));
  // The candidate follows its rewritten payload; the other one is not re-derived.
  EXPECT_EQ(rows_of(conn, "SELECT name, aliases FROM ai_candidates WHERE id=" + s(lin)),
            std::vector<std::string>{"林云峰|[\"阿远\"]"});
  // Its sources did move, but a shifted range alone is no reason to derive a candidate again.
  EXPECT_EQ(rows_of(conn, "SELECT * FROM ai_candidates WHERE id=" + s(su)), su_before);
}

// The carry answers success in all of these cases; having nothing usable to carry is not an error.
TEST_F(AiCarry, ChangesNothingWithoutACurrentAnalysisOrASurvivingOccurrence) {
  struct Case {
    const char* what;
    // The inner optional is the source_text column itself, where none means NULL.
    std::optional<std::optional<std::string>> source;  // none: no ai_chapters row
    std::string hash_of;
  };
  // An older analysed text in which the name stands nowhere.
  const std::string elsewhere = "0123456789他说：走吧。\n" + kLine2 + "\n天亮时他回来了。";
  // A NULL text may be replaced by the old chapter text only if the fingerprints agree, which the
  // second case denies. In the third the stored text equals the old one, yet its own fingerprint
  // does not match. The last baseline is consistent but has no name to rename.
  const Case cases[] = {
      {"no baseline", std::nullopt, kOld},
      {"no analysed text, other fingerprint", std::make_optional(std::optional<std::string>()),
       "别的正文"},
      {"analysed text not matching its fingerprint", kOld, "别的正文"},
      {"no occurrence left in the analysed text", elsewhere, elsewhere},
  };
  for (const auto& c : cases) {
    // The observation ids 1 and 2 are used again in each round, and a dirty mark left by an
    // earlier round would hide one set by this one.
    exec_ok(conn,
            "DELETE FROM ai_chapters; DELETE FROM ai_observations; DELETE FROM meta "
            "WHERE key='ai_changes_dirty'");
    if (c.source) baseline(*c.source, c.hash_of);
    observation(1, 16, "旧句");
    observation(2, std::nullopt, "天亮时林远");
    auto before = ai_state();
    ASSERT_TRUE(carry(kOld, kRename).has_value()) << c.what;
    EXPECT_EQ(ai_state(), before) << c.what;
  }
}

// The rename's offsets belong to the current chapter text, not to the analysed one. There the
// third line starts at 54 and its name at 63, so the occurrence given as 72 has to be matched to
// 63, while the one at 10 has no counterpart and is skipped.
TEST_F(AiCarry, FollowsTheOccurrencesThatStillStandInAnOlderAnalysedText) {
  // The analysis saw the chapter before its first line got the name, and
  // without the chapter's first-line punctuation.
  const std::string analysed = "0123456789他说走吧\n" + kLine2 + "\n" + kLine3;
  baseline(analysed, analysed);
  observation(1, 55, "旧句");  // inside 天, the third line's first character: snaps back
  // The name ends at 69 in the analysed text, so 72 lies behind one occurrence and becomes 75.
  observation(2, 72, "旧句");  // after the name there: moves by 3
  ASSERT_TRUE(carry(kOld, kRename).has_value());
  const std::string renamed = "0123456789他说走吧\n" + kLine2 + "\n天亮时林云峰回来了。";
  EXPECT_EQ(text_of(conn, "SELECT source_text FROM ai_chapters"), renamed);
  EXPECT_EQ(rows_of(conn, "SELECT source_start, quote FROM ai_observations ORDER BY id"),
            (std::vector<std::string>{"54|天亮时林云峰回来了。", "75|天亮时林云峰回来了。"}));

  // The same carry on a baseline of NULL text takes the old text when its
  // fingerprint is the stored one.
  exec_ok(conn, "DELETE FROM ai_chapters; DELETE FROM ai_observations");
  baseline(std::nullopt, kOld);
  ASSERT_TRUE(carry(kOld, kRename).has_value());
  EXPECT_EQ(text_of(conn, "SELECT source_text FROM ai_chapters"), kNew);
}

// The payload is valid JSON but holds just a name and a kind, and it is refused. Since the source
// covers the renamed occurrence its payload has to be read, so the whole carry fails instead of
// passing over the row.
TEST_F(AiCarry, AnUnreadablePayloadOfATouchedSourceFailsTheCarry) {
  baseline(kOld, kOld);
  source(candidate("林远"), 10, 16, R"({"name":"林远","kind":"person"})");
  auto r = carry(kOld, kRename);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("读写候选设定出处时出错：")) << r.error().text();
}

// --- the stage structure ---

namespace st = ai::structure;

// The manual flag is set only on request and otherwise keeps its default, so a span from the
// analysis is written as one that was never marked.
st::ChapterMoodSpan mood(std::uint64_t start, std::uint64_t end, bool manual) {
  st::ChapterMoodSpan m;
  m.start = start;
  m.end = end;
  m.intensity = 3;
  if (manual) m.manual = true;
  return m;
}

st::ChapterStage stage(const char* frame, const char* title, std::uint64_t start, std::uint64_t end,
                       std::vector<st::ChapterMoodSpan> moods = {}) {
  st::ChapterStage out;
  out.frame_id = frame;
  out.title = title;
  out.start = start;
  out.end = end;
  out.moods = std::move(moods);
  return out;
}

// Used for both the stored row and the expected one, so the comparison does not rest on how the
// serializer lays out its members.
std::string stages_json(const std::vector<st::ChapterStage>& stages) {
  auto j = st::serialize_chapter_stages(stages);
  EXPECT_TRUE(j.has_value());
  return j.value_or("");
}

// Covers the stage structure of the same chapter. Stage and span offsets count UTF-16 units,
// whereas the rename gives byte offsets, so the carry has to convert between the two.
class StructureCarry : public AiCarry {
 protected:
  // Stores edit version 4, so a structure that was moved reads 5 and one that was left alone still
  // reads 4. The delete lets a test call this repeatedly for one chapter.
  void structure(const std::string& text, const std::vector<st::ChapterStage>& stages,
                 bool manual) {
    exec_ok(conn, "DELETE FROM ai_chapter_structures");
    auto r = db::execute(conn,
                         "INSERT INTO ai_chapter_structures(chapter_id,source_text,stages,manual,"
                         "edit_version) VALUES (?1,?2,?3,?4,4)",
                         chapter(), text, stages_json(stages), manual ? 1 : 0);
    ASSERT_TRUE(r.has_value()) << r.error().data();
  }
  std::vector<std::string> row() {
    return rows_of(conn, "SELECT source_text, stages, edit_version FROM ai_chapter_structures");
  }
  // Hides the two-argument carry of the base fixture, so tests here reach the structure carry
  // alone.
  std::expected<void, AppError> carry(const std::string& old_text, const std::string& new_text,
                                      const std::optional<NameReplacement>& r) {
    return carry_chapter_structure_through_edit(conn, chapter(), old_text, new_text, r);
  }
};

// 林远 at byte 6 (UTF-16 2..4); the second stage starts right after it.
const std::string kStaged = "甲乙林远丙丁戊己";
// One unit longer: the name now covers units 2 to 5, and offsets from 4 onwards move up by one.
const std::string kRestaged = "甲乙林云峰丙丁戊己";
const NameReplacement kStageRename{{6}, "林远", "林云峰"};

// The boundary at 4 becomes 5 for both stages, so they still meet without a gap, and the end goes
// from 8 to 9. The span 3 to 4 becomes 2 to 5 and now covers the whole new name. The row itself is
// not manual; the first stage's manual span is what lets it move.
TEST_F(StructureCarry, MovesBoundariesAndSpansExactlyThroughTheRename) {
  structure(
      kStaged,
      {stage("f1", "起", 0, 4, {mood(3, 4, true)}), stage("f2", "承", 4, 8, {mood(4, 6, false)})},
      false);
  ASSERT_TRUE(carry(kStaged, kRestaged, kStageRename).has_value());
  // The span that started inside the old name starts at the new name's start.
  EXPECT_EQ(row(),
            std::vector<std::string>{kRestaged + "|" +
                                     stages_json({stage("f1", "起", 0, 5, {mood(2, 5, true)}),
                                                  stage("f2", "承", 5, 9, {mood(5, 7, false)})}) +
                                     "|5"});
}

// One manual span is enough, and so is the manual flag on the row without any such span. A
// structure with neither keeps its text, stages and version. The span 0 to 2 ends where the name
// begins, so it is the same before and after.
TEST_F(StructureCarry, MovesOnlyAStructureTheAuthorShaped) {
  struct Case {
    const char* what;
    bool manual_row;
    bool manual_span;
    bool moved;
  };
  for (auto c :
       {Case{"analysis only", false, false, false}, Case{"a manual span", false, true, true},
        Case{"a manual structure", true, false, true}}) {
    structure(kStaged,
              {stage("f1", "起", 0, 4, {mood(0, 2, c.manual_span)}), stage("f2", "承", 4, 8)},
              c.manual_row);
    auto before = row();
    ASSERT_TRUE(carry(kStaged, kRestaged, kStageRename).has_value()) << c.what;
    if (c.moved) {
      EXPECT_EQ(row(), std::vector<std::string>{kRestaged + "|" +
                                                stages_json({stage("f1", "起", 0, 5,
                                                                   {mood(0, 2, c.manual_span)}),
                                                             stage("f2", "承", 5, 9)}) +
                                                "|5"})
          << c.what;
    } else {
      EXPECT_EQ(row(), before) << c.what;
    }
  }
}

// The old text counts 甲, 林, 远, the line end, 乙 and 丙, six units, so the first stage ends at 4 just
// after the line end. Counting the pair as two would make the text seven units and put that
// boundary between the two characters.
TEST_F(StructureCarry, CountsACarriageReturnAndLineFeedAsOneUnit) {
  const std::string old_text = "甲林远\r\n乙丙";
  const std::string new_text = "甲林云峰\r\n乙丙";
  structure(old_text, {stage("f1", "起", 0, 4), stage("f2", "承", 4, 6)}, true);
  ASSERT_TRUE(carry(old_text, new_text, NameReplacement{{3}, "林远", "林云峰"}).has_value());
  EXPECT_EQ(row(), std::vector<std::string>{
                       new_text + "|" +
                       stages_json({stage("f1", "起", 0, 5), stage("f2", "承", 5, 7)}) + "|5"});
}

// With no rename given, the two texts are compared by lines. The old text is 9 units and the new
// one 14; the added line break and sentence go to the last stage, whose end moves from 9 to 14.
TEST_F(StructureCarry, WithoutAReplacementFollowsTheLineDelta) {
  const std::string old_text = "第一段。\n第二段。";
  const std::string new_text = "第一段。\n第二段。\n第三段。";
  structure(old_text, {stage("f1", "起", 0, 5), stage("f2", "承", 5, 9)}, true);
  ASSERT_TRUE(carry(old_text, new_text, std::nullopt).has_value());
  EXPECT_EQ(row(), std::vector<std::string>{
                       new_text + "|" +
                       stages_json({stage("f1", "起", 0, 5), stage("f2", "承", 5, 14)}) + "|5"});
  // No structure row at all is no failure.
  exec_ok(conn, "DELETE FROM ai_chapter_structures");
  EXPECT_TRUE(carry(old_text, new_text, std::nullopt).has_value());
}

// The chapter to refresh is the one that owns the change, not the one being edited: it qualifies
// when old_chapter_id names the edited chapter, the retry mark is set and the two chapters differ.
TEST_F(AiCarry, RefreshesTheChaptersWhosePendingChangesRestOnTheEditedOne) {
  const auto edited = ch[1];
  const auto dependent = ch[3];
  const auto other = ch[4];
  // Gives all chapters one status first, so a row with another status can only come from the
  // refresh.
  exec_ok(conn, "UPDATE chapters SET change_status = 'clean'");
  auto change = [&](std::int64_t chapter, std::int64_t old_chapter, int retry) {
    exec_ok(conn,
            "INSERT INTO ai_changes(name,kind,field,old_value,new_value,chapter_id,"
            "old_chapter_id,verify_retry) VALUES ('林远','person','身份','甲','乙'," +
                s(chapter) + "," + s(old_chapter) + "," + std::to_string(retry) + ")");
  };
  // Filed twice, since one chapter may have several pending changes that rest on the same edited
  // chapter.
  change(dependent, edited, 1);
  change(dependent, edited, 1);
  change(edited, edited, 1);  // its own chapter: not a dependant
  change(other, edited, 0);   // not marked for a retry
  ASSERT_TRUE(refresh_dependent_change_state(conn, edited).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT id, change_status FROM chapters WHERE change_status != 'clean'"),
            std::vector<std::string>{s(dependent) + "|new"});
}

TEST(ObservationLines, LocatesByStartOrByTheStrippedQuote) {
  // The ranges leave out the line feeds at bytes 31 and 62. An offset on a line feed therefore
  // equals the end of the line before it and counts as part of that line.
  const auto lines = std::vector<text::ByteRange>{{{0}, {31}}, {{32}, {62}}, {{63}, {90}}};
  struct Case {
    std::optional<std::uint64_t> start;
    std::string quote;
    std::optional<std::size_t> line;
  };
  // A given start decides alone, so 91, one past the last end of 90, finds nothing. Without a
  // start the quote loses its outer ellipses and spaces before the search. A quote of ellipses
  // alone strips to nothing and must find no line, because an empty string would match the first
  // one.
  const Case cases[] = {
      {0, "", 0},
      {31, "", 0},  // a line's end still belongs to it
      {32, "", 1},
      {90, "", 2},
      {91, "", std::nullopt},
      {std::nullopt, "…苏晚点头…", 1},
      {std::nullopt, "…… 回来了  ", 2},
      {std::nullopt, "……", std::nullopt},
      {std::nullopt, "不在", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = locate_observation_line(kOld, lines, c.start, c.quote);
    std::optional<text::ByteRange> want;
    if (c.line) want = lines[*c.line];
    EXPECT_EQ(got, want) << c.quote << " " << c.start.value_or(0);
  }
}

TEST(ObservationQuotes, CutsEightyCharactersAroundThePosition) {
  std::string line;
  std::vector<std::string> chars;
  // Alternates one-byte and three-byte characters, so a window or position counted in bytes would
  // cut at other places than one counted in characters.
  for (int i = 0; i < 200; ++i) {
    chars.push_back(i % 2 ? "字" : std::string(1, static_cast<char>('a' + i % 26)));
    line += chars.back();
  }
  auto span = [&](int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += chars[i];
    return out;
  };
  // The window starts 26 characters before the position: 100 gives 74 to 154. Position 10 is too
  // close to the start, so the window begins at 0. Position 150 would give 124 to 204, so it
  // slides back to 120 to 200 and stays 80 long. An ellipsis marks each side where text was left
  // out.
  EXPECT_EQ(excerpt_around(line, 10), span(0, 80) + "…");
  EXPECT_EQ(excerpt_around(line, 150), "…" + span(120, 200));
  EXPECT_EQ(excerpt_around(line, 100), "…" + span(74, 154) + "…");
  EXPECT_EQ(excerpt_around("  短短一行  ", 3), "短短一行");
  // A window at the line's start loses its leading spaces; an ellipsis keeps
  // the spaces on its inner side.
  const std::string spaced = "   " + span(0, 100) + "   ";
  // The three leading spaces count towards the 80 characters before they are stripped, so 77
  // others remain.
  EXPECT_EQ(excerpt_around(spaced, 0), span(0, 77) + "…");
  // The window takes 79 letters and the first of the two spaces; that space stays because the
  // ellipsis follows it.
  EXPECT_EQ(excerpt_around(std::string(79, 'x') + "  " + span(0, 20), 0),
            std::string(79, 'x') + " …");
}

}  // namespace
}  // namespace quillstead::lore::ai_carry_test
