/*
 * Commits one chapter's extraction as a chain of writes: candidates, then the chapter's older
 * observations moved or deleted, then the new observations, the baseline row and the retry row. A
 * freshness check stands before the chain, so a chapter that changed leaves the tables as they
 * were. An error returns at once with the earlier writes still in place, so the caller has to roll
 * back its transaction. Moving observations and writing the baseline row can also be called on
 * their own.
 */
#include "results/extraction_baseline.h"

#include <algorithm>
#include <string>
#include <utility>

#include "results/candidate_store.h"
#include "results/changes/relocate.h"

namespace quillstead::ai::results {

namespace {

struct ObservationRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> source_start;
  std::string quote;
};

}  // namespace

// Without a previous text nothing can be carried, so each row counts as unmovable: it is deleted,
// or the first one stops the call. On false, rows handled before the stop may already hold offsets
// into the new text, so they must not be kept beside the old baseline. A chapter without rows
// gives true.
std::expected<bool, AppError> move_chapter_observations(
    db::Connection& conn, std::int64_t chapter_id, std::optional<std::string_view> previous_text,
    std::string_view new_text, const text::TextDelta& delta, bool stop_when_unmovable) {
  auto rows = db::query_all(
      conn, "SELECT id, source_start, quote FROM ai_observations WHERE chapter_id = ?1",
      [](const db::Statement& r) {
        return ObservationRow{r.int64(0), r.optional_int64(1), r.text(2)};
      },
      chapter_id);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    if (previous_text) {
      std::optional<std::uint64_t> start;
      // A null or negative start goes on as unknown; cast to unsigned, -1 would become an offset
      // near 2^64.
      if (row.source_start && *row.source_start >= 0)
        start = static_cast<std::uint64_t>(*row.source_start);
      if (auto moved = relocate_observation(*previous_text, new_text, delta, start, row.quote)) {
        if (auto r = db::execute(
                conn, "UPDATE ai_observations SET source_start = ?2, quote = ?3 WHERE id = ?1",
                row.id, static_cast<std::int64_t>(moved->start), moved->quote);
            !r)
          return std::unexpected(r.error());
        continue;
      }
    }
    if (stop_when_unmovable) return false;
    if (auto r = db::execute(conn, "DELETE FROM ai_observations WHERE id = ?1", row.id); !r)
      return std::unexpected(r.error());
  }
  return true;
}

std::expected<void, AppError> insert_ai_chapter_row(db::Connection& conn,
                                                    const AnalysedChapter& chapter) {
  // One row per chapter: a second extraction overwrites the first, and only that branch sets
  // updated_at here.
  return db::execute(
      conn,
      "INSERT INTO ai_chapters (chapter_id, text_hash, source_text, ignore_generation, "
      "custom_entity_type_count) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(chapter_id) DO UPDATE "
      "SET text_hash = excluded.text_hash, source_text = excluded.source_text, "
      "ignore_generation = excluded.ignore_generation, custom_entity_type_count = "
      "excluded.custom_entity_type_count, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')",
      chapter.chapter_id, chapter.text_hash(), chapter.text.str(), chapter.ignore_generation,
      chapter.custom_category_count);
}

std::expected<int, AppError> store_chapter_observations(
    db::Connection& conn, const AnalysedChapter& chapter, std::vector<SourceItem> items,
    std::vector<ChapterObservation> observations) {
  auto current = load_chapter_with_ignore(conn, chapter.chapter_id, chapter.text,
                                          chapter.ignore_generation, false);
  if (!current) return std::unexpected(current.error());
  if (*current != 0) return *current;

  // Orders by start, then end: (10, 20), (10, 35), (12, 15). Equal spans keep the order they came
  // in.
  std::ranges::stable_sort(items, [](const SourceItem& a, const SourceItem& b) {
    return std::pair(a.source_start, a.source_end) < std::pair(b.source_start, b.source_end);
  });
  // Observations without a start first; ids then follow the text.
  std::ranges::stable_sort(observations,
                           [](const ChapterObservation& a, const ChapterObservation& b) {
                             return a.source_start < b.source_start;
                           });

  if (auto r = save_extracted_candidates(conn, chapter, items); !r)
    return std::unexpected(r.error());

  std::optional<std::string_view> previous;
  // Stays empty when there is no earlier text or the old observations are to be replaced; the move
  // below then deletes them all.
  if (chapter.previous_text && !chapter.replace_observations) previous = *chapter.previous_text;
  // Must run before the inserts: it goes through every observation of the chapter and would move
  // or delete the new ones too. With the last argument false it can only give true or an error.
  auto moved = move_chapter_observations(conn, chapter.chapter_id, previous, chapter.text,
                                         chapter.delta(), false);
  if (!moved) return std::unexpected(moved.error());

  // If the chapter's row is gone, the SELECT yields nothing and the insert succeeds without adding
  // a row.
  for (const auto& o : observations)
    if (auto r = db::execute(conn,
                             "INSERT INTO ai_observations (name, kind, field, target, value, "
                             "chapter_id, quote, source_start) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                             "?8 WHERE EXISTS(SELECT 1 FROM chapters WHERE id = ?6)",
                             o.name, o.kind, o.field, o.target, o.value, chapter.chapter_id,
                             o.quote, o.source_start);
        !r)
      return std::unexpected(r.error());

  if (auto r = insert_ai_chapter_row(conn, chapter); !r) return std::unexpected(r.error());
  if (auto r = db::execute(conn,
                           "DELETE FROM ai_chapter_part_retries WHERE chapter_id = ?1 AND part = "
                           "'settings'",
                           chapter.chapter_id);
      !r)
    return std::unexpected(r.error());
  return 0;
}

}  // namespace quillstead::ai::results
