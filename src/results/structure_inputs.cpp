/*
 * Finds the chapters whose structure or moods are out of date and turns them into inputs for the
 * structure phase. One query joins each live chapter of draft 1 with its structure and ignore
 * rows; structure_due judges the raw row, and only a due row is copied into a candidate. The
 * candidates are then sorted by reading key and their texts moved into the inputs. The column
 * list, the code that reads it and the query share fixed column positions, so they must change
 * together.
 */
#include "results/structure_inputs.h"

#include <algorithm>
#include <string>

#include "reading_order/reading_order.h"

namespace quillstead::ai::results {

// The order is a contract: structure_due and read_structure_row address these fourteen columns by
// offsets 0 to 13, and the query's reading key starts right after them. COALESCE makes a missing
// joined row read as generation 0 and cleared flags.
const std::string& structure_row_columns() {
  static const std::string columns =
      "s.source_text, s.stages, s.primary_analysis_source, "
      "COALESCE(s.primary_ignore_generation, 0), COALESCE(s.primary_retry, 0), s.analysis_source, "
      "COALESCE(s.ignore_generation, 0), COALESCE(s.mood_retry, 0), i.source_text, "
      "COALESCE(i.generation, 0), COALESCE(s.edit_version, 0), COALESCE(s.manual, 0), "
      "COALESCE(s.mood_backfill, 0), COALESCE(s.mood_refresh_pending, 0)";
  return columns;
}

bool structure_due(const db::Statement& r, int first, int content_column, StructureWanted wanted) {
  const auto flag = [&](int column) { return r.int64(first + column) != 0; };
  const bool ignore_moved = r.int64(first + 9) != r.int64(first + 6);
  const bool refresh_pending = flag(13);
  // A pending refresh overrides the backfill flag: with both set, neither makes the moods due
  // unless a refresh is wanted, though a changed text, a retry or a moved ignore generation still
  // does.
  if (wanted.moods &&
      (!db::same_value(r, content_column, first + 5) || flag(7) || (flag(12) && !refresh_pending) ||
       (wanted.refresh && refresh_pending) || ignore_moved))
    return true;
  // A row marked manual never makes the primary structure due, even after its text changed; the
  // mood test above does not look at that flag.
  return wanted.primary && !flag(11) &&
         (!db::same_value(r, content_column, first + 2) || flag(4) ||
          r.int64(first + 9) != r.int64(first + 3));
}

void read_structure_row(const db::Statement& r, int first, StructureCandidate& out) {
  auto source = r.optional_text(first);
  auto stages = r.optional_text(first + 1);
  // A structure counts as stored only with both texts and real stages.
  if (source && stages && *stages != "null") {
    out.row.source_text = std::move(source);
    out.row.stages_json = std::move(stages);
  }
  out.row.primary_analysis_source = r.optional_text(first + 2);
  out.row.primary_ignore_generation = r.int64(first + 3);
  out.row.primary_retry = r.int64(first + 4) != 0;
  out.row.analysis_source = r.optional_text(first + 5);
  out.row.ignore_generation = r.int64(first + 6);
  out.row.mood_retry = r.int64(first + 7) != 0;
  out.ignore.source_text = r.optional_text(first + 8);
  out.ignore.generation = r.int64(first + 9);
  out.row.edit_version = r.int64(first + 10);
  out.row.manual = r.int64(first + 11) != 0;
  out.row.mood_backfill = r.int64(first + 12) != 0;
  out.row.mood_refresh_pending = r.int64(first + 13) != 0;
}

namespace {

// A null ?1 selects every live chapter of the draft, while an empty JSON array selects none.
const std::string& structure_inputs_sql() {
  static const std::string sql =
      "SELECT c.id, c.title, c.content, " + structure_row_columns() + ", " +
      std::string(chapters::kReadingKeyColumns) +
      " FROM live_chapters c "
      "LEFT JOIN ai_chapter_structures s ON s.chapter_id = c.id LEFT JOIN ai_chapter_ignores i ON "
      "i.chapter_id = c.id LEFT JOIN volumes v ON v.id = c.volume_id WHERE c.draft_id = 1 AND (?1 "
      "IS NULL OR c.id IN (SELECT value FROM json_each(?1)))";
  return sql;
}

}  // namespace

std::vector<structure::StructureInput> build_structure_inputs(
    std::vector<StructureCandidate>& chapters, bool primary_wanted, structure::MoodMode mood_mode,
    structure::Deferral deferral) {
  std::vector<structure::StructureInput> inputs;
  inputs.reserve(chapters.size());
  for (StructureCandidate& chapter : chapters) {
    auto input = structure::build_structure_input(
        chapter.id, std::move(chapter.title), std::move(chapter.content), std::move(chapter.row),
        std::move(chapter.ignore), primary_wanted, mood_mode, deferral);
    // A candidate can still yield no input; it is then left out, so the result may be shorter than
    // the list.
    if (input) inputs.push_back(std::move(*input));
  }
  return inputs;
}

std::expected<std::vector<structure::StructureInput>, AppError> load_structure_inputs(
    db::Connection& conn, const std::optional<std::string>& chapter_ids, bool primary_wanted,
    structure::MoodMode mood_mode, structure::Deferral deferral) {
  if (!primary_wanted && mood_mode == structure::MoodMode::Off)
    return std::vector<structure::StructureInput>{};
  const bool moods = mood_mode != structure::MoodMode::Off;
  const bool refresh = mood_mode == structure::MoodMode::MoodsWithRefresh;
  std::vector<StructureCandidate> rows;
  std::vector<chapters::ReadingKey> keys;
  auto walked = db::for_each_row(
      conn, structure_inputs_sql(),
      [&](const db::Statement& r) {
        // Columns 0 to 2 are id, title and content, so the structure columns start at 3 and the
        // reading key at 3 + 14 = 17.
        if (!structure_due(r, 3, 2, {primary_wanted, moods, refresh})) return;
        StructureCandidate& c = rows.emplace_back();
        c.id = r.int64(0);
        c.title = r.text(1);
        c.content = r.text(2);
        read_structure_row(r, 3, c);
        // Pushed only for kept rows, so keys[n] belongs to rows[n] when both go to the sort.
        keys.push_back(chapters::reading_key(r, 17, c.id));
      },
      chapter_ids);
  if (!walked) return std::unexpected(std::move(walked.error()));
  chapters::sort_by_reading_key(rows, keys);
  return build_structure_inputs(rows, primary_wanted, mood_mode, deferral);
}

void remove_chapter_pieces(std::vector<std::vector<ExtractPiece>>& batches,
                           std::int64_t chapter_id) {
  for (auto& batch : batches)
    std::erase_if(batch, [&](const ExtractPiece& piece) { return piece.chapter_id == chapter_id; });
  std::erase_if(batches, [](const std::vector<ExtractPiece>& batch) { return batch.empty(); });
}

}  // namespace quillstead::ai::results
