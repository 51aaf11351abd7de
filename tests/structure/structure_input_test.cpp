// What an analysis run prepares for one chapter's structure and reader moods.
#include "structure/structure_input.h"

#include <gtest/gtest.h>

#include "structure/reanchor.h"
#include "structure/stage_builders.h"

namespace quillstead::ai::structure::structure_input_test {
namespace {

using stage_testing::stage;

// An automatic span of the given reading.
ChapterMoodSpan span(std::uint64_t start, std::uint64_t end, std::optional<std::uint8_t> reaction) {
  // An empty reaction gives a span that the refresh tests treat as an older reading; a number
  // gives one of the current reading, which a refresh keeps.
  return stage_testing::span(start, end, ReaderMood::Tension, 2, std::nullopt, reaction);
}

// A row analysed on `source`, both analyses done on it.
StructureRow analysed(const std::string& source, const std::vector<ChapterStage>& stages) {
  StructureRow row;
  row.source_text = source;
  row.stages_json = serialize_chapter_stages(stages).value();
  // With both baselines equal to the source text, a chapter with the same letters has nothing due
  // until a test sets a flag or clears a baseline.
  row.primary_analysis_source = source;
  row.analysis_source = source;
  row.edit_version = 4;
  return row;
}

std::optional<StructureInput> build(const std::string& content, StructureRow row = {},
                                    IgnoreRecord ignore = {}, bool structure_wanted = true,
                                    MoodMode mode = MoodMode::Moods) {
  return build_structure_input(7, "第一章", content, std::move(row), std::move(ignore),
                               structure_wanted, mode);
}

// One chapter as the deferral tables build it, whole or with work left for later.
struct InputCase {
  const char* name;
  std::string content;
  StructureRow row;
  IgnoreRecord ignore;
  bool structure_wanted;
  MoodMode mode;
};

// Copies the row and the ignore record, because each case is built twice and moving from it would
// change the second input.
std::optional<StructureInput> build(const InputCase& c, Deferral deferral) {
  return build_structure_input(7, "第一章", c.content, c.row, c.ignore, c.structure_wanted, c.mode,
                               deferral);
}

// Reads input.mood without a check, so a test must assert that the mood part exists before calling
// this.
std::vector<bool> marked(const StructureInput& input) {
  std::vector<bool> out;
  for (const auto& p : input.mood->material.pieces) out.push_back(p.marked);
  return out;
}

// Offsets count UTF-16 units: 甲乙。 and its line break take 0 to 4, 丙丁。 takes 4 to 7. The two stages
// meet at 4, so each covers one paragraph, and the first includes the line break.
const std::string kSource = "甲乙。\n丙丁。";
const std::vector<ChapterStage> kStages{stage("开端", 0, 4, {span(0, 4, 1)}),
                                        stage("收束", 4, 7, {span(4, 7, 1)})};

TEST(StructureInput, ANewChapterGetsBothPartsOnOneMaterial) {
  auto input = build("甲乙。\r\n丙丁。");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->content, "甲乙。\r\n丙丁。") << "kept as stored";
  // A CRLF counts as one unit: the stored content has 8 units, but offsets run over 7.
  EXPECT_EQ(input->length, 7u);
  EXPECT_EQ(input->paragraphs.paragraph_count(), 2u);
  EXPECT_TRUE(input->stages.empty());
  ASSERT_TRUE(input->primary && input->mood);
  EXPECT_EQ(*input->primary->chunks, *input->mood->material.chunks);
  EXPECT_EQ(input->primary->changed_ranges, (std::vector<Utf16Range>{{0, 4}, {4, 7}}));
  EXPECT_EQ(input->mood->mood_batches, (std::vector<std::vector<std::size_t>>{{0, 1}}));
  EXPECT_EQ((*input->mood->material.chunks)[0].text,
            "[段0–0，片0–0] 可标注 | 甲乙。\n[段1–1，片1–1] 可标注 | 丙丁。\n");
  EXPECT_FALSE(input->structure_settled || input->moods_settled);
  EXPECT_EQ(input->chapter_id, 7);
  EXPECT_EQ(input->title, "第一章");
  EXPECT_EQ(input->mood_mode, MoodMode::Moods);
}

TEST(StructureInput, SkipsWhenNothingIsDueOrNothingCanBeShown) {
  StructureRow manual_unplaceable = analysed(kSource, kStages);
  manual_unplaceable.manual = true;
  // Unreadable stages leave the hand-made structure without a place. The case also adds 戊 to the
  // text, since unchanged letters would already be enough to skip the chapter.
  manual_unplaceable.stages_json = "[{";
  StructureRow manual_without_stages;
  manual_without_stages.manual = true;
  StructureRow manual_null = analysed(kSource, kStages);
  manual_null.manual = true;
  manual_null.stages_json = "null";
  // A backfill alone makes a chapter due, as the end of this test shows; with a refresh pending as
  // well, it sends nothing in the Moods mode.
  StructureRow held_back = analysed(kSource, kStages);
  held_back.mood_backfill = true;
  held_back.mood_refresh_pending = true;
  StructureRow retry = analysed(kSource, kStages);
  retry.primary_retry = true;
  retry.mood_retry = true;
  // Changes are judged by letters and digits. The analysed text and the first case's 甲乙！丙丁…… with
  // its extra spacing both come down to 甲乙丙丁, so nothing is due, and an ignored text is compared
  // the same way. Retry flags are no reason by themselves to send anything.
  const struct {
    const char* what;
    std::string content;
    StructureRow row;
    IgnoreRecord ignore;
    MoodMode mode;
  } cases[] = {
      {"punctuation and spacing only",
       "甲乙！\n\n丙  丁……",
       analysed(kSource, kStages),
       {},
       MoodMode::Moods},
      {"the ignored text by letters and digits",
       "甲乙丙丁",
       analysed("", {}),
       {"甲乙，丙丁", 3},
       MoodMode::Moods},
      {"the ignored text without any analysis", "甲乙丙丁", {}, {"甲乙丙丁。", 1}, MoodMode::Moods},
      {"no letter or digit", "。。\n\n！", {}, {}, MoodMode::Moods},
      {"a manual structure that cannot be placed",
       "甲乙。\n丙丁戊。",
       manual_unplaceable,
       {},
       MoodMode::Moods},
      {"a manual row without stored stages", "甲乙。", manual_without_stages, {}, MoodMode::Moods},
      {"a manual row whose stages are null", "甲乙。", manual_null, {}, MoodMode::Moods},
      {"retry flags alone", kSource, retry, {}, MoodMode::Moods},
      {"a backfill held back by a pending refresh", kSource, held_back, {}, MoodMode::Moods},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(build(c.content, c.row, c.ignore, true, c.mode)) << c.what;

  // A pending backfill makes the unchanged chapter due again.
  StructureRow backfill = analysed(kSource, kStages);
  backfill.mood_backfill = true;
  auto due = build("甲乙！\n\n丙  丁……", backfill);
  ASSERT_TRUE(due);
  EXPECT_FALSE(due->primary);
  ASSERT_TRUE(due->mood);
}

TEST(StructureInput, SettledFlags) {
  StructureRow row = analysed(kSource, kStages);
  row.mood_backfill = true;  // keeps the chapter in the run
  auto input = build(kSource, row);
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->structure_settled);
  EXPECT_FALSE(input->moods_settled) << "a backfill is pending";
  ASSERT_EQ(input->stages.size(), 2u);
  EXPECT_EQ(input->stages[1].title, "收束");
  EXPECT_EQ(input->stages[1].moods, kStages[1].moods);
  EXPECT_EQ(input->edit_version, 4);

  // The backfill set above still keeps the chapter in the run. The retry flag only withdraws
  // structure_settled, and no primary part appears.
  row.primary_retry = true;
  input = build(kSource, row);
  ASSERT_TRUE(input);
  EXPECT_FALSE(input->primary) << "a retry alone makes nothing due";
  EXPECT_FALSE(input->structure_settled);

  // Edited after the analysis: the unchanged stage stays covered by its moods.
  StructureRow edited = analysed(kSource, kStages);
  input = build("甲乙。\n丙丁戊。", edited);
  ASSERT_TRUE(input && input->primary && input->mood);
  // Both flags hold although both parts are due, so settled must not be taken to mean that nothing
  // is left to send.
  EXPECT_TRUE(input->structure_settled);
  EXPECT_TRUE(input->moods_settled);
  // The inserted 戊 makes the second paragraph run from 4 to 8, and the whole paragraph is the
  // changed range, not just the new letter.
  EXPECT_EQ(input->primary->changed_ranges, (std::vector<Utf16Range>{{4, 8}}));
  EXPECT_EQ(marked(*input), (std::vector<bool>{false, true}));

  // Stored as null: no stored structure, so nothing is settled.
  StructureRow null_row = analysed(kSource, kStages);
  null_row.stages_json = "null";
  input = build("甲乙。\n丙丁戊。", null_row);
  ASSERT_TRUE(input);
  EXPECT_TRUE(input->stages.empty());
  EXPECT_FALSE(input->structure_settled || input->moods_settled);
}

TEST(StructureInput, IgnoredEditBecomesTheBaseline) {
  StructureRow row = analysed(kSource, kStages);
  row.ignore_generation = 1;
  row.primary_ignore_generation = 1;
  // The author ignored "甲乙。\n丙丁戊。"; a further edit compares with that text.
  auto input = build("甲乙己。\n丙丁戊。", row, {"甲乙。\n丙丁戊。", 2});
  ASSERT_TRUE(input && input->primary && input->mood);
  EXPECT_EQ(input->ignore_generation, 2);
  // Compared with the ignored text only 己 is new, so the first paragraph, 0 to 5, is the single
  // change. Compared with the analysed text 戊 is new as well, which is why the range 5 to 9 joins
  // it once the ignore record no longer counts.
  EXPECT_EQ(input->primary->changed_ranges, (std::vector<Utf16Range>{{0, 5}}));
  EXPECT_EQ(marked(*input), (std::vector<bool>{true, false}));
  // An ignore record that the analyses already saw is no baseline.
  row.ignore_generation = row.primary_ignore_generation = 2;
  input = build("甲乙己。\n丙丁戊。", row, {"甲乙。\n丙丁戊。", 2});
  ASSERT_TRUE(input && input->primary);
  EXPECT_EQ(input->primary->changed_ranges, (std::vector<Utf16Range>{{0, 5}, {5, 9}}));
}

TEST(StructureInput, MoodBatchesTakeTwentyPiecesOrAWeightBelow4201) {
  std::string content;
  for (int i = 0; i < 25; ++i) content += "甲。";
  // Control characters are six bytes each as a JSON string: a piece of 6004.
  content += "\na" + std::string(1000, '\x01') + "b\n乙。";
  // The structure is not wanted, so only the mood part is built. Its pieces are the 25 sentences,
  // 0 to 24, then the heavy line as 25 and 乙。 as 26.
  auto input = build(content, {}, {}, false);
  ASSERT_TRUE(input && input->mood);
  EXPECT_FALSE(input->primary);
  const auto& batches = input->mood->mood_batches;
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0].size(), 20u);
  // The first batch is full at twenty pieces; this one closes at five because the next piece is
  // too heavy to join.
  EXPECT_EQ(batches[1], (std::vector<std::size_t>{20, 21, 22, 23, 24}));
  // A piece over the limit on its own is still sent, alone in its batch: 1000 control characters
  // at six bytes, two letters and two quotes already make 6004.
  EXPECT_EQ(batches[2], (std::vector<std::size_t>{25}));
  EXPECT_EQ(batches[3], (std::vector<std::size_t>{26}));
}

TEST(StructureInput, MoodBatchWeightStaysBelow4201) {
  // Three pieces of weight 1032 (1000 letters, two quotes, 30), then one more.
  const auto batches = [](std::size_t last) {
    std::string content;
    for (int i = 0; i < 3; ++i) content += std::string(1000, 'a') + "\n";
    content += std::string(last, 'b');
    auto input = build(content, {}, {}, false);
    return input && input->mood ? input->mood->mood_batches.size() : 0;
  };
  // Three pieces weigh 3 x 1032 = 3096. A last one of 1072 letters weighs 1072 + 2 + 30 = 1104,
  // which makes 4200; one letter more makes 4201. Four pieces are far from the limit of twenty, so
  // weight alone decides.
  EXPECT_EQ(batches(1072), 1u) << "a weight of 4200 joins";
  EXPECT_EQ(batches(1073), 2u) << "4201 opens a new batch";
}

TEST(StructureInput, RefreshRenewsOldMoodsAndKeepsUntouchedGapsUnmarked) {
  const std::string source = "甲。\n乙。\n丙。";
  // The last reading left 乙 without a mood; both spans are of an older reading.
  StructureRow row = analysed(source, {stage("全章", 0, 8, {span(0, 3, {}), span(6, 8, {})})});
  row.mood_refresh_pending = true;
  auto input = build(source, row, {}, false, MoodMode::MoodsWithRefresh);
  ASSERT_TRUE(input && input->mood);
  // The old spans are marked again, but the gap is not: without an edit, a stretch the last
  // reading left open stays open.
  EXPECT_EQ(marked(*input), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(input->mood->material.refresh_marked);
  EXPECT_TRUE(input->mood_refresh_pending);

  // Once the gap is edited, the new text in it is marked; its untouched
  // letters stay as the last reading left them.
  input = build("甲。\n乙改。\n丙。", row, {}, false, MoodMode::MoodsWithRefresh);
  ASSERT_TRUE(input && input->mood);
  // The middle paragraph is cut around the insertion into 乙, 改 and the closing 。 with its line
  // break, so five pieces alternate between marked and unmarked, and the new letter starts at 3 +
  // 1 = 4.
  EXPECT_EQ(marked(*input), (std::vector<bool>{true, false, true, false, true}));
  EXPECT_EQ(input->mood->material.pieces[2].start, 4u) << "only the inserted 改";

  // Without a mood baseline the refresh compares with the stored text, so
  // moods of the current reading are kept.
  StructureRow unread =
      analysed("甲。\n乙。", {stage("全章", 0, 5, {span(0, 3, {}), span(3, 5, 1)})});
  unread.mood_refresh_pending = true;
  unread.analysis_source.reset();
  auto fallback = build("甲。\n乙。", unread, {}, false, MoodMode::MoodsWithRefresh);
  ASSERT_TRUE(fallback && fallback->mood);
  EXPECT_EQ(marked(*fallback), (std::vector<bool>{true, false}));

  // Mode 1 does not refresh, and nothing else is due.
  EXPECT_FALSE(build(source, row, {}, false, MoodMode::Moods));

  // A refresh with nothing to renew sends nothing, unless the structure is due.
  StructureRow fresh = analysed(source, {stage("全章", 0, 8, {span(0, 8, 1)})});
  fresh.mood_refresh_pending = true;
  EXPECT_FALSE(build(source, fresh, {}, true, MoodMode::MoodsWithRefresh));
  // Clearing the main baseline makes the structure due and brings the input back, still without a
  // mood part, because the one current span already covers the chapter.
  fresh.primary_analysis_source.reset();
  input = build(source, fresh, {}, true, MoodMode::MoodsWithRefresh);
  ASSERT_TRUE(input && input->primary);
  EXPECT_FALSE(input->mood);
}

TEST(StructureInput, ManualStructureIsShownAsFixedZones) {
  StructureRow row = analysed(kSource, {stage("开端", 0, 2), stage("", 2, 7)});
  row.manual = true;
  row.analysis_source.reset();
  auto input = build("甲乙。\n丙丁。", row);
  ASSERT_TRUE(input && input->mood);
  EXPECT_FALSE(input->primary) << "a hand-made structure is never re-analysed";
  EXPECT_TRUE(input->manual);
  // The stage border at 2 falls before 。, so the first paragraph becomes two pieces. Piece 1 holds
  // just 。 and the line break and is listed without its text; piece 2 shows its text but, lying in
  // the untitled zone, is not open for annotation.
  EXPECT_EQ((*input->mood->material.chunks)[0].text,
            "[段0–0，片0–0] 固定主区0《开端》 可标注 | 甲乙\n"
            "[段0–0，片1–1] 固定主区1《》 无标注，不划心理\n"
            "[段1–1，片2–2] 固定主区1《》 无标注，不划心理 | 丙丁。\n");
}

TEST(StructureInput, PrimaryMaterialIsRebuiltAgainstItsOwnBaseline) {
  StructureRow row = analysed("甲。\n乙。", {stage("开端", 0, 3), stage("收束", 3, 5)});
  // The author's ignored edit is newer than the primary analysis only.
  row.primary_ignore_generation = 1;
  // ignore_generation tells what the mood analysis saw and primary_ignore_generation what the main
  // one saw. The record is generation 2, so it is new to the main analysis alone, whose baseline
  // becomes the ignored text, while the moods still compare with the analysed one.
  row.ignore_generation = 2;
  auto input = build("甲甲。\n乙乙。", row, {"甲甲。\n乙。", 2});
  ASSERT_TRUE(input && input->primary && input->mood);
  // Against the ignored text only the second paragraph differs, 4 to 7; against the analysed text
  // both do, so the two parts cannot share chunks.
  EXPECT_EQ(input->primary->changed_ranges, (std::vector<Utf16Range>{{4, 7}}));
  std::vector<bool> changed;
  for (const auto& p : input->mood->material.pieces) changed.push_back(p.changed);
  EXPECT_EQ(changed, (std::vector<bool>{true, true}));
  EXPECT_NE(*input->primary->chunks, *input->mood->material.chunks);
}

// A run's plan holds the pieces and counts only; the chunks and batches it
// writes later, and the estimate reads from the counts, must be what an
// input built whole has.
TEST(StructureInput, DeferredMaterialMatchesTheWholeOne) {
  std::string long_line;
  for (int i = 0; i < 700; ++i) long_line += "长";  // 2100 bytes, no sentence end
  std::string many;
  for (int i = 0; i < 900; ++i) many += "段落" + std::to_string(i) + "。\n";  // past one chunk
  // Characters outside the Basic Multilingual Plane take two UTF-16 units and four UTF-8 bytes, so
  // mixing up units, bytes and characters would move the offsets.
  const std::string astral = "𠀀𠀁甲。\n\n\n𠂂乙😀。\n";
  StructureRow refresh =
      analysed("甲。\n乙。\n丙。", {stage("全章", 0, 8, {span(0, 3, {}), span(6, 8, {})})});
  refresh.mood_refresh_pending = true;
  StructureRow manual = analysed(kSource, {stage("开端", 0, 2), stage("", 2, 7)});
  manual.manual = true;
  manual.analysis_source.reset();
  StructureRow own = analysed("甲。\n乙。", {stage("开端", 0, 3), stage("收束", 3, 5)});
  own.primary_ignore_generation = 1;
  own.ignore_generation = 2;
  StructureRow edited = analysed(kSource, kStages);
  StructureRow backfill = analysed(kSource, kStages);
  backfill.mood_backfill = true;
  const std::vector<InputCase> cases{
      {"new", "甲乙。\r\n丙丁。", {}, {}, true, MoodMode::Moods},
      {"long paragraphs", long_line + "\n" + long_line + long_line, {}, {}, true, MoodMode::Moods},
      {"chunk borders", many, {}, {}, true, MoodMode::Moods},
      {"astral and empty lines", astral, {}, {}, true, MoodMode::Moods},
      {"empty lines only between", "\n\n甲。\n\n\n乙。\n\n", {}, {}, false, MoodMode::Moods},
      {"primary only", many, {}, {}, true, MoodMode::Off},
      {"refresh", "甲。\n乙改。\n丙。", refresh, {}, false, MoodMode::MoodsWithRefresh},
      {"manual zones", "甲乙。\n丙丁。", manual, {}, true, MoodMode::Moods},
      {"own primary baseline", "甲甲。\n乙乙。", own, {"甲甲。\n乙。", 2}, true, MoodMode::Moods},
      {"edited", "甲乙戊。\r\n丙丁。\n" + astral, edited, {}, true, MoodMode::Moods},
      {"backfill", kSource, backfill, {}, true, MoodMode::Moods},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = build(c, Deferral::None);
    auto deferred = build(c, Deferral::Material);
    ASSERT_TRUE(whole && deferred);
    ASSERT_EQ(whole->primary.has_value(), deferred->primary.has_value());
    ASSERT_EQ(whole->mood.has_value(), deferred->mood.has_value());
    EXPECT_TRUE(deferred->deferred);
    if (whole->primary) {
      EXPECT_EQ(deferred->primary->changed_ranges, whole->primary->changed_ranges);
      EXPECT_FALSE(deferred->primary->chunks);
    }
    if (whole->mood) {
      const auto& w = whole->mood->material;
      const auto& d = deferred->mood->material;
      EXPECT_EQ(d.pieces, w.pieces);
      EXPECT_EQ(d.refresh_marked, w.refresh_marked);
      EXPECT_EQ(d.titled_stage_ends, w.titled_stage_ends);
      // The deferred input has no batches yet, so it gives their total as a count. That count must
      // equal the sum of the batch sizes in the whole input.
      std::size_t batched = 0;
      for (const auto& b : whole->mood->mood_batches) batched += b.size();
      EXPECT_EQ(deferred->mood->marked_pieces, batched);
      EXPECT_EQ(whole->mood->marked_pieces, batched);
      EXPECT_TRUE(deferred->mood->mood_batches.empty());
    }

    // Completes the input in place and clears its deferred state; the pieces fixed before must
    // come through unchanged.
    complete_structure_input(*deferred);
    EXPECT_FALSE(deferred->deferred);
    if (whole->primary) {
      ASSERT_TRUE(deferred->primary->chunks);
      EXPECT_EQ(*deferred->primary->chunks, *whole->primary->chunks);
    }
    if (whole->mood) {
      ASSERT_TRUE(deferred->mood->material.chunks);
      EXPECT_EQ(*deferred->mood->material.chunks, *whole->mood->material.chunks);
      EXPECT_EQ(deferred->mood->mood_batches, whole->mood->mood_batches);
      EXPECT_EQ(deferred->mood->material.pieces, whole->mood->material.pieces);
    }
    if (whole->primary && whole->mood) {
      // The checks above compare contents; this one compares identity. In the case with its own
      // primary baseline the chunks differ, so completion must not hand one set to both parts.
      EXPECT_EQ(deferred->primary->chunks == deferred->mood->material.chunks,
                whole->primary->chunks == whole->mood->material.chunks)
          << "shared exactly when the whole input shares them";
    }
  }
  // Chunk borders are really crossed, and the long lines really cut.
  auto many_input = build(many);
  ASSERT_TRUE(many_input && many_input->primary);
  EXPECT_GT(many_input->primary->chunks->size(), 1u);
  auto long_input = build(long_line + "\n" + long_line + long_line);
  ASSERT_TRUE(long_input && long_input->mood);
  // The chapter has two paragraphs, so more than two pieces proves that at least one was cut.
  EXPECT_GT(long_input->mood->material.pieces.size(), 2u);
}

// A run's plan leaves the whole walk of a chapter with nothing earlier to
// compare with to the structure phase; what it knows before and everything
// it writes after must be what an input built whole has.
TEST(StructureInput, WalkDeferralMatchesTheWholeInput) {
  std::string many;
  for (int i = 0; i < 900; ++i) many += "段落" + std::to_string(i) + "。\n";  // past one chunk
  StructureRow backfill;  // no stored structure, a backfill due
  backfill.mood_backfill = true;
  StructureRow pending;  // a refresh pending with nothing stored to renew
  pending.mood_refresh_pending = true;
  StructureRow hand;  // marked hand-made, never stored
  hand.manual = true;
  StructureRow primary_done;  // main structure read on the text, moods never
  primary_done.primary_analysis_source = "甲。\n乙。";
  StructureRow edited = analysed(kSource, kStages);
  StructureRow cleared;  // a row whose stages were cleared, a refresh still pending
  cleared.source_text = "甲。";
  cleared.stages_json = "null";
  cleared.mood_refresh_pending = true;
  const std::vector<InputCase> cases{
      {"new", "甲乙。\r\n丙丁。", {}, {}, true, MoodMode::Moods},
      {"scene breaks without letters", "甲。\n***\n\n……\n乙。\n——", {}, {}, true, MoodMode::Moods},
      {"astral and lone returns", "𠀀𠀁甲。\r\r乙😀。\n", {}, {}, true, MoodMode::Moods},
      {"many chunks", many, {}, {}, true, MoodMode::Moods},
      {"primary only", many, {}, {}, true, MoodMode::Off},
      {"moods only", "甲。\n乙。", {}, {}, false, MoodMode::Moods},
      {"backfill", "甲。\n乙。", backfill, {}, true, MoodMode::Moods},
      {"refresh pending", "甲。\n乙。", pending, {}, true, MoodMode::MoodsWithRefresh},
      {"refresh pending, moods read", "甲。\n乙。", pending, {}, false, MoodMode::MoodsWithRefresh},
      {"hand-made", "甲。\n乙。", hand, {}, true, MoodMode::Moods},
      {"no letter", "……\n——", {}, {}, true, MoodMode::Moods},
      {"moods after the main structure", "甲。\n乙改。", primary_done, {}, true, MoodMode::Moods},
      {"ignored edit", "甲。\n乙改。", {}, {"甲。\n乙。", 1}, true, MoodMode::Moods},
      {"edited", "甲乙戊。\r\n丙丁。", edited, {}, true, MoodMode::Moods},
      {"invalid bytes", "甲\x80乙。\n\xE4\xB8\n丙\xFF。", {}, {}, true, MoodMode::Moods},
      {"empty", "", {}, {}, true, MoodMode::Moods},
      {"an astral letter alone", "𠀀", {}, {}, false, MoodMode::Moods},
      {"stages cleared", "甲。\n乙。", cleared, {}, true, MoodMode::MoodsWithRefresh},
      {"an ignore no newer than the readings",
       "甲。\n乙改。",
       {},
       {"甲。\n乙。", 0},
       true,
       MoodMode::Moods},
  };
  // Records whether any case really put off the walk. Without it, the comparisons would also hold
  // for a build that ignored the request and did everything at once.
  bool some_walk_waited = false;
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = build(c, Deferral::None);
    auto later = build(c, Deferral::Walk);
    // Some texts give no input at all, such as one without a letter, and the deferred build must
    // know that before the walk. Such a case has nothing more to compare.
    ASSERT_EQ(whole.has_value(), later.has_value());
    if (!whole) continue;
    ASSERT_EQ(whole->primary.has_value(), later->primary.has_value());
    ASSERT_EQ(whole->mood.has_value(), later->mood.has_value());
    ASSERT_TRUE(later->deferred);
    some_walk_waited = some_walk_waited || later->deferred->walk;
    // What the plan reads before the structure phase.
    if (whole->mood) {
      // Of the marked pieces, just the yes or no is compared here; the exact count is compared
      // after completion. sends must already tell whether there will be a marked piece.
      EXPECT_EQ(later->mood->sends, whole->mood->marked_pieces > 0);
      EXPECT_EQ(whole->mood->sends, whole->mood->marked_pieces > 0);
      EXPECT_EQ(later->mood->material.refresh_marked, whole->mood->material.refresh_marked);
    }
    EXPECT_EQ(later->structure_settled, whole->structure_settled);
    EXPECT_EQ(later->moods_settled, whole->moods_settled);
    EXPECT_EQ(sent_ranges(*later), sent_ranges(*whole));

    complete_structure_input(*later);
    EXPECT_FALSE(later->deferred);
    // Paragraphs, length, pieces and chunks are compared only after completion, so code that runs
    // earlier should not count on them in an input whose walk was put off.
    EXPECT_EQ(later->paragraphs, whole->paragraphs);
    EXPECT_EQ(later->length, whole->length);
    EXPECT_EQ(later->stages.size(), whole->stages.size());
    EXPECT_EQ(sent_ranges(*later), sent_ranges(*whole));
    if (whole->primary) {
      EXPECT_EQ(later->primary->changed_ranges, whole->primary->changed_ranges);
      ASSERT_TRUE(later->primary->chunks);
      EXPECT_EQ(*later->primary->chunks, *whole->primary->chunks);
    }
    if (whole->mood) {
      const auto& w = whole->mood->material;
      const auto& l = later->mood->material;
      EXPECT_EQ(l.pieces, w.pieces);
      EXPECT_EQ(l.kept_moods, w.kept_moods);
      EXPECT_EQ(l.titled_stage_ends, w.titled_stage_ends);
      EXPECT_EQ(l.refresh_marked, w.refresh_marked);
      ASSERT_TRUE(l.chunks);
      EXPECT_EQ(*l.chunks, *w.chunks);
      EXPECT_EQ(later->mood->mood_batches, whole->mood->mood_batches);
      EXPECT_EQ(later->mood->marked_pieces, whole->mood->marked_pieces);
      EXPECT_EQ(later->mood->sends, whole->mood->sends);
    }
    if (whole->primary && whole->mood) {
      EXPECT_EQ(later->primary->chunks == later->mood->material.chunks,
                whole->primary->chunks == whole->mood->material.chunks);
    }
  }
  EXPECT_TRUE(some_walk_waited);
}

TEST(StructureInput, MoodCoverageGaps) {
  // Offsets are as in kSource, with 。 at 2 and the line break at 3. The using declaration below
  // hides this file's own span helper, so the spans in the table name their mood and intensity.
  const std::string text = "甲乙。\n丙丁。";
  using stage_testing::span;
  constexpr auto T = ReaderMood::Tension;
  // A gap means an uncovered letter, not an uncovered unit: leaving out 。 at 2 is fine, leaving
  // out 乙 at 1 is not. 😀 takes units 0 and 1, so a span starting at 1 splits it and counts as a
  // gap. So does a span starting at 3 when the one before ends at 5, though every letter is
  // covered.
  const struct {
    const char* what;
    std::string text;
    std::vector<ChapterStage> stages;
    // Limits the check to titled stages: an untitled stage without moods is then no gap, and
    // neither is a chapter without stages.
    bool titled_only;
    bool gap;
  } cases[] = {
      {"no stages", text, {}, false, true},
      {"no stages, titled only", text, {}, true, false},
      {"covered", text, kStages, false, false},
      {"punctuation left out",
       text,
       {stage("全章", 0, 7, {span(0, 2, T, 1), span(3, 7, T, 1)})},
       false,
       false},
      {"a letter left out",
       text,
       {stage("全章", 0, 7, {span(0, 1, T, 1), span(2, 7, T, 1)})},
       false,
       true},
      {"an untitled stage without moods",
       text,
       {stage("开端", 0, 4, {span(0, 4, T, 1)}), stage("", 4, 7)},
       false,
       true},
      {"the same, titled only",
       text,
       {stage("开端", 0, 4, {span(0, 4, T, 1)}), stage("", 4, 7)},
       true,
       false},
      {"inside a surrogate pair", "😀甲", {stage("全章", 0, 3, {span(1, 3, T, 1)})}, false, true},
      {"spans running backwards",
       text,
       {stage("全章", 0, 7, {span(0, 5, T, 1), span(3, 7, T, 1)})},
       false,
       true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mood_coverage_has_gap(c.text, c.stages, c.titled_only), c.gap) << c.what;
}

TEST(StructureInput, CharacterDiffRuns) {
  // Each run gives the matched start and end in the first text and the start in the second. 甲 is
  // at 0 in both; 乙丙 is 1 to 3 in the first and, after the inserted 丁, starts at 2 in the second.
  EXPECT_EQ(diff_text_chars("甲乙丙", "甲丁乙丙"),
            (std::vector<MatchedCharRun>{{0, 1, 0}, {1, 3, 2}}));
  // Two empty texts give an empty list, which is a successful comparison; the empty optional below
  // means that no diff was produced, here with 65 added letters.
  EXPECT_EQ(diff_text_chars("", ""), std::vector<MatchedCharRun>{});
  EXPECT_FALSE(diff_text_chars("甲", "甲" + std::string(65, 'x')));
}

}  // namespace
}  // namespace quillstead::ai::structure::structure_input_test
