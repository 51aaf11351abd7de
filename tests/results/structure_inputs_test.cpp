// The structure inputs of a run, read from a real book, and taking a chapter
// out of the extraction batches.
#include "results/structure_inputs.h"

#include <gtest/gtest.h>

#include "changes_book.h"
#include "structure/stage_builders.h"

namespace quillstead::ai::results {
namespace {

using structure::MoodMode;
using structure::stage_testing::span;
using structure::stage_testing::stage;

class StructureInputs : public ChangesBook {
 protected:
  const std::string text = "甲乙。\n丙丁。";
  // A chapter whose both analyses were done on its current text.
  void settled(std::int64_t id, const std::string& extra_columns = "",
               const std::string& extra_values = "") {
    chapter(id, text);
    const std::string stages =
        structure::serialize_chapter_stages(
            {stage("开端", 0, 4, {span(0, 4, structure::ReaderMood::Tension, 2)}),
             stage("收束", 4, 7, {span(4, 7, structure::ReaderMood::Tension, 2)})})
            .value();
    auto st = conn.prepare(
        "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
        "primary_analysis_source" +
        extra_columns + ") VALUES (?1, ?2, ?3, ?2, ?2" + extra_values + ")");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, text).bind(3, stages);
    ASSERT_TRUE(st->run());
  }
  std::vector<std::int64_t> ids(bool primary, MoodMode mode,
                                std::optional<std::string> chosen = std::nullopt) {
    auto got = load_structure_inputs(conn, chosen, primary, mode);
    EXPECT_TRUE(got) << (got ? "" : got.error().debug());
    std::vector<std::int64_t> out;
    if (got)
      for (const auto& input : *got) out.push_back(input.chapter_id);
    return out;
  }
};

TEST_F(StructureInputs, NothingWantedReadsNothing) {
  chapter(1, text);
  const auto before = conn.prepare_count();
  EXPECT_TRUE(ids(false, MoodMode::Off).empty());
  EXPECT_EQ(conn.prepare_count(), before);
  EXPECT_EQ(ids(true, MoodMode::Off), (std::vector<std::int64_t>{1}));
}

TEST_F(StructureInputs, SelectsByTheReasonsOfEachPartInCatalogueOrder) {
  run("INSERT INTO volumes (id, title, sort) VALUES (50, '卷一', 1)");
  settled(1);                                   // nothing due
  chapter(2, text, "50");                       // never analysed, in a volume
  settled(4, ", mood_refresh_pending", ", 1");  // only a pending refresh
  settled(6, ", mood_backfill", ", 1");         // a backfill, no refresh pending
  // Hand-made stages with no main analysis: the moods' backfill only.
  chapter(7, text);
  run("INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source, "
      "manual, mood_backfill) SELECT 7, source_text, stages, analysis_source, 1, 1 FROM "
      "ai_chapter_structures WHERE chapter_id = 1");
  // The same without the hand-made mark: its main structure is due.
  chapter(9, text);
  run("INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, analysis_source) "
      "SELECT 9, source_text, stages, analysis_source FROM ai_chapter_structures WHERE "
      "chapter_id = 1");
  settled(10);
  chapter(10, "甲乙！\n\n丙  丁……");  // selected by bytes, but nothing due by letters

  // Chapters in a volume come first; the rest by sort.
  EXPECT_EQ(ids(true, MoodMode::Off), (std::vector<std::int64_t>{2, 9}));
  EXPECT_EQ(ids(false, MoodMode::Moods), (std::vector<std::int64_t>{2, 6, 7}));
  EXPECT_EQ(ids(false, MoodMode::MoodsWithRefresh), (std::vector<std::int64_t>{2, 4, 6, 7}));
  EXPECT_EQ(ids(true, MoodMode::Moods, "[9,6,1]"), (std::vector<std::int64_t>{6, 9}));
}

TEST_F(StructureInputs, StagesStoredAsNullAreNoStoredStructure) {
  settled(1, ", mood_backfill", ", 1");
  auto got = load_structure_inputs(conn, std::nullopt, false, MoodMode::Moods);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].stages.size(), 2u);

  run("UPDATE ai_chapter_structures SET stages = 'null' WHERE chapter_id = 1");
  got = load_structure_inputs(conn, std::nullopt, false, MoodMode::Moods);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_TRUE((*got)[0].stages.empty());
}

TEST(RemoveChapterPieces, DropsThePiecesAndEmptyBatchesKeepingOrder) {
  auto piece = [](std::int64_t chapter, std::string text) {
    return ExtractPiece{"t", std::move(text), {}, chapter, 0};
  };
  std::vector<std::vector<ExtractPiece>> batches{
      {piece(1, "a"), piece(2, "b"), piece(1, "c")}, {piece(2, "d")}, {piece(3, "e")}};
  remove_chapter_pieces(batches, 2);
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(batches[0][0].text, "a");
  EXPECT_EQ(batches[0][1].text, "c");
  EXPECT_EQ(batches[1][0].text, "e");
  remove_chapter_pieces(batches, 9);
  EXPECT_EQ(batches.size(), 2u);
}

}  // namespace
}  // namespace quillstead::ai::results
