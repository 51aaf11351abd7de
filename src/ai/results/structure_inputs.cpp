/*
 * Finds the chapters whose structure or mood analysis is due and turns them into inputs in reading
 * order. One query picks the chapters, each row is read by column position next to its reading
 * key, and the sorted rows go to build_structure_input, which may still turn one down. A separate
 * helper takes a chapter's pieces out of request batches that are already made.
 */
#include "ai/results/structure_inputs.h"

#include <algorithm>
#include <string>

#include "chapters/reading_order.h"

namespace quillstead::ai::results {

namespace {

// ?1 is a JSON array of chapter ids or null for no limit, ?2 asks for primary structures, ?3 for
// moods and ?4 for pending mood refreshes. IS NOT treats null as a value, so a chapter never
// analysed counts as changed. Only the primary branch looks at `manual`: a chapter with manual 1
// and new text is picked for moods but not for primary work.
const std::string& structure_inputs_sql() {
  static const std::string sql =
      "SELECT c.id, c.title, c.content, s.source_text, s.stages, s.primary_analysis_source, "
      "COALESCE(s.primary_ignore_generation, 0), COALESCE(s.primary_retry, 0), s.analysis_source, "
      "COALESCE(s.ignore_generation, 0), COALESCE(s.mood_retry, 0), i.source_text, "
      "COALESCE(i.generation, 0), COALESCE(s.edit_version, 0), COALESCE(s.manual, 0), "
      "COALESCE(s.mood_backfill, 0), COALESCE(s.mood_refresh_pending, 0), " +
      std::string(chapters::kReadingKeyColumns) +
      " FROM live_chapters c "
      "LEFT JOIN ai_chapter_structures s ON s.chapter_id = c.id LEFT JOIN ai_chapter_ignores i ON "
      "i.chapter_id = c.id LEFT JOIN volumes v ON v.id = c.volume_id WHERE c.draft_id = 1 AND (?1 "
      "IS NULL OR c.id IN (SELECT value FROM json_each(?1))) AND ((?3 AND (c.content IS NOT "
      "s.analysis_source OR COALESCE(s.mood_retry, 0) OR (COALESCE(s.mood_backfill, 0) AND NOT "
      "COALESCE(s.mood_refresh_pending, 0)) OR (?4 AND COALESCE(s.mood_refresh_pending, 0)) OR "
      "COALESCE(i.generation, 0) != COALESCE(s.ignore_generation, 0))) OR (?2 AND "
      "COALESCE(s.manual, 0) = 0 AND (c.content IS NOT s.primary_analysis_source OR "
      "COALESCE(s.primary_retry, 0) OR COALESCE(i.generation, 0) != "
      "COALESCE(s.primary_ignore_generation, 0))))";
  return sql;
}

struct SelectedChapter {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  structure::StructureRow row;
  structure::IgnoreRecord ignore;
};

// The indexes follow the SELECT list, columns 0 to 16; a column added or moved there must be
// renumbered here and in the reading key offset.
SelectedChapter read_selected(const db::Statement& r) {
  SelectedChapter out{r.int64(0), r.text(1), r.text(2), {}, {}};
  auto source = r.optional_text(3);
  auto stages = r.optional_text(4);
  // A structure counts as stored only with both texts and real stages.
  if (source && stages && *stages != "null") {
    out.row.source_text = std::move(source);
    out.row.stages_json = std::move(stages);
  }
  out.row.primary_analysis_source = r.optional_text(5);
  out.row.primary_ignore_generation = r.int64(6);
  out.row.primary_retry = r.int64(7) != 0;
  out.row.analysis_source = r.optional_text(8);
  out.row.ignore_generation = r.int64(9);
  out.row.mood_retry = r.int64(10) != 0;
  out.ignore.source_text = r.optional_text(11);
  out.ignore.generation = r.int64(12);
  out.row.edit_version = r.int64(13);
  out.row.manual = r.int64(14) != 0;
  out.row.mood_backfill = r.int64(15) != 0;
  out.row.mood_refresh_pending = r.int64(16) != 0;
  return out;
}

}  // namespace

std::expected<std::vector<structure::StructureInput>, AppError> load_structure_inputs(
    db::Connection& conn, const std::optional<std::string>& chapter_ids, bool primary_wanted,
    structure::MoodMode mood_mode, bool defer_material) {
  std::vector<structure::StructureInput> inputs;
  // With both kinds off the WHERE clause could match nothing, so the query is skipped.
  if (!primary_wanted && mood_mode == structure::MoodMode::Off) return inputs;
  const bool moods = mood_mode != structure::MoodMode::Off;
  const bool refresh = mood_mode == structure::MoodMode::MoodsWithRefresh;
  std::vector<SelectedChapter> rows;
  std::vector<chapters::ReadingKey> keys;
  auto walked = db::for_each_row(
      conn, structure_inputs_sql(),
      [&](const db::Statement& r) {
        rows.push_back(read_selected(r));
        // 17 is the first column after the fixed ones. One key is pushed per row, so both vectors
        // line up by index for the sort.
        keys.push_back(chapters::reading_key(r, 17, rows.back().id));
      },
      chapter_ids, static_cast<std::int64_t>(primary_wanted), static_cast<std::int64_t>(moods),
      static_cast<std::int64_t>(refresh));
  if (!walked) return std::unexpected(std::move(walked.error()));
  chapters::sort_by_reading_key(rows, keys);
  for (SelectedChapter& chapter : rows) {
    auto input = structure::build_structure_input(
        chapter.id, std::move(chapter.title), std::move(chapter.content), std::move(chapter.row),
        std::move(chapter.ignore), primary_wanted, mood_mode, defer_material);
    // No input means the chapter is left out, so the result can be shorter than the selection.
    if (input) inputs.push_back(std::move(*input));
  }
  return inputs;
}

// Pieces go first, then the batches left empty: removing chapter 2 from [[1, 2], [2]] leaves
// [[1]]. Later batches move up, so batch indexes held from before no longer fit.
void remove_chapter_pieces(std::vector<std::vector<ExtractPiece>>& batches,
                           std::int64_t chapter_id) {
  for (auto& batch : batches)
    std::erase_if(batch, [&](const ExtractPiece& piece) { return piece.chapter_id == chapter_id; });
  std::erase_if(batches, [](const std::vector<ExtractPiece>& batch) { return batch.empty(); });
}

}  // namespace quillstead::ai::results
