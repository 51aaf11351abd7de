/*
 * Reads the per-chapter facts that prepare an analysis run, and leaves to its callers what to do
 * with a failed query.
 */
#include "analysis/chapter_selection.h"

#include "text/hash.h"

namespace quillstead::ai {

db::Result<ChapterIgnoreMap> load_chapter_ignores(db::Statement& rows) {
  ChapterIgnoreMap ignores;
  auto walked = db::for_each_row(rows, [&](const db::Statement& row) {
    ignores.insert_or_assign(row.int64(0), ChapterIgnore{row.optional_text(1), row.int64(2)});
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return ignores;
}

db::Result<bool> chapter_has_structure(db::Connection& conn, std::int64_t chapter_id) {
  // A stages column holding SQL NULL fails the comparison too, so neither it nor the text 'null'
  // counts as structure. EXISTS yields one row of 0 or 1.
  auto found = db::query_one(
      conn,
      "SELECT EXISTS(SELECT 1 FROM ai_chapter_structures WHERE chapter_id = ?1 AND "
      "analysis_source IS NOT NULL AND stages != 'null'\n"
      "UNION ALL SELECT 1 FROM ai_chapter_arcs WHERE chapter_id = ?1)",
      [](const db::Statement& row) { return row.int64(0) != 0; }, chapter_id);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->value_or(false);
}

bool extraction_baseline_stale(bool content_matches_hash, const ExtractionBaseline& baseline) {
  // Without a stored text there is nothing to hash here, so the caller's comparison of the current
  // content decides.
  if (!baseline.source_text) return !content_matches_hash;
  return text::text_fingerprint(*baseline.source_text) != baseline.text_hash;
}

bool has_letter_or_digit(std::string_view text) { return text::has_letter_or_digit(text); }

}  // namespace quillstead::ai
