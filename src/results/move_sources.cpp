/*
 * Keeps the byte spans of candidate sources in step with a chapter's text. Each span is mapped
 * through a text delta and rewritten, or its row is deleted and the candidate reported as having
 * lost a source. The carry function applies this to a baseline that still matches the old text,
 * moves the observations by the same delta, rebuilds the affected candidates and then replaces the
 * baseline. These steps belong in one transaction, since an error returns with the earlier ones
 * already written.
 */
#include "results/move_sources.h"

#include <vector>

#include "lore/ai_changes.h"
#include "lore/candidates.h"
#include "results/extraction_baseline.h"
#include "text/hash.h"

namespace quillstead::ai::results {

namespace {

struct SourceSpan {
  std::int64_t id = 0;
  std::int64_t candidate_id = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

}  // namespace

// The result names the candidates that lost at least one source, each once; they may still have
// others. Nothing is rebuilt here, so the caller has to act on the set.
std::expected<std::unordered_set<std::int64_t>, AppError> move_candidate_sources(
    db::Connection& conn, std::int64_t chapter_id, const text::TextDelta& delta, bool drop_all) {
  // Read in full first: the rows are rewritten below.
  auto rows = db::query_all(
      conn,
      "SELECT id, candidate_id, source_start, source_end FROM ai_candidate_sources WHERE "
      "chapter_id = ?1",
      [](const db::Statement& r) {
        return SourceSpan{r.int64(0), r.int64(1), r.int64(2), r.int64(3)};
      },
      chapter_id);
  if (!rows) return std::unexpected(rows.error());
  std::unordered_set<std::int64_t> lost;
  for (const auto& row : *rows) {
    // A negative offset cannot become a byte position, so such a row is deleted like one whose
    // passage did not survive the edit.
    if (!drop_all && row.start >= 0 && row.end >= 0) {
      const text::ByteRange span{{static_cast<std::size_t>(row.start)},
                                 {static_cast<std::size_t>(row.end)}};
      if (auto moved = text::map_span_through_delta(delta, span)) {
        if (auto r = db::execute(conn,
                                 "UPDATE ai_candidate_sources SET source_start = ?2, source_end = "
                                 "?3 WHERE id = ?1",
                                 row.id, static_cast<std::int64_t>(moved->start.value),
                                 static_cast<std::int64_t>(moved->end.value));
            !r)
          return std::unexpected(r.error());
        continue;
      }
    }
    if (auto r = db::execute(conn, "DELETE FROM ai_candidate_sources WHERE id = ?1", row.id); !r)
      return std::unexpected(r.error());
    lost.insert(row.candidate_id);
  }
  return lost;
}

std::expected<std::unordered_set<std::int64_t>, AppError> move_candidate_sources(
    db::Connection& conn, const AnalysedChapter& chapter) {
  return move_candidate_sources(conn, chapter.chapter_id, chapter.delta(),
                                chapter.replace_observations);
}

std::expected<void, AppError> carry_baseline_to_text(db::Connection& conn, std::int64_t chapter_id,
                                                     std::string_view old_text,
                                                     std::string_view new_text) {
  const std::string old_hash = text::text_fingerprint(old_text);
  auto analysed =
      db::exists(conn, "SELECT 1 FROM ai_chapters WHERE chapter_id = ?1 AND text_hash = ?2",
                 chapter_id, old_hash);
  if (!analysed) return std::unexpected(analysed.error());
  // The stored offsets then belong to some other text or there is no baseline, so a delta from
  // `old_text` would not fit them. This counts as success and changes nothing.
  if (!*analysed) return {};
  // Offsets follow the baseline: moving one without the other would point
  // every stored passage at the wrong bytes.
  const auto delta = text::text_delta(old_text, new_text, true);
  auto lost = move_candidate_sources(conn, chapter_id, delta, false);
  if (!lost) return std::unexpected(lost.error());
  // With the last argument false, observations that cannot be carried are deleted, so only an
  // error needs checking.
  auto moved = move_chapter_observations(conn, chapter_id, old_text, new_text, delta, false);
  if (!moved) return std::unexpected(moved.error());
  // Has to follow the move, so that the candidates are rebuilt from the sources that are left.
  if (auto r = lore::rebuild_candidates_from_sources(conn, *lost); !r) return r;
  if (auto r = db::execute(conn,
                           "UPDATE ai_chapters SET text_hash = ?1, source_text = ?2 "
                           "WHERE chapter_id = ?3 AND text_hash = ?4",
                           text::text_fingerprint(new_text), new_text, chapter_id, old_hash);
      !r)
    return r;
  // Reached only once the baseline was carried; the early return above sets no mark.
  return lore::mark_ai_changes_dirty(conn);
}

}  // namespace quillstead::ai::results
