/*
 * Selects the changes to send to the model by narrowing a SQL result in memory. The query supplies
 * pending changes without a verdict in id order; the review list and the ignored edits, both
 * loaded beforehand, then remove rows. For a run over chosen chapters, each chapter's stored
 * baseline is also compared with the text the run loaded. The limit counts the changes that
 * survive all of this, and any failed query ends the whole load.
 */
#include "results/changes/verify_queue.h"

#include <map>
#include <unordered_set>

#include "analysis/change_status.h"
#include "results/changes/review_list.h"
#include "text/hash.h"

namespace quillstead::ai::results {

namespace {

// ?1 is the retry flag: at 0 the `verify_retry` test is switched off. ?2 is a JSON array of
// chapter ids, or NULL for no chapter filter. The old chapter is joined with LEFT JOIN, so a
// change without one, or whose old chapter is gone or in another draft, is still returned.
constexpr std::string_view kChangesToVerifySql =
    "SELECT x.id, x.name, x.field, x.target, x.old_value, x.new_value, c.title, x.old_quote, "
    "x.new_quote,\n"
    "                x.chapter_id, x.old_chapter_id, COALESCE(i.generation, 0), "
    "COALESCE(o.generation, 0),\n"
    "                o.source_text IS NOT NULL AND old_ch.change_status = 'clean'\n"
    "         FROM ai_changes x JOIN live_chapters c ON c.id = x.chapter_id\n"
    "         LEFT JOIN ai_chapter_ignores i ON i.chapter_id = x.chapter_id\n"
    "         LEFT JOIN ai_chapter_ignores o ON o.chapter_id = x.old_chapter_id\n"
    "         LEFT JOIN live_chapters old_ch ON old_ch.id = x.old_chapter_id AND old_ch.draft_id "
    "= c.draft_id\n"
    "         WHERE c.draft_id = 1 AND x.status = 'pending' AND x.verdict IS NULL AND (NOT ?1 OR "
    "x.verify_retry = 1)\n"
    "           AND (?2 IS NULL OR x.chapter_id IN (SELECT value FROM json_each(?2))) ORDER BY "
    "x.id";

constexpr std::string_view kBaselineSql =
    "SELECT source_text, text_hash, ignore_generation FROM ai_chapters WHERE chapter_id = ?1";

// Fills the struct by position, so the SELECT list, these reads and the members of
// `ChangeToVerify` must keep the same order.
ChangeToVerify read_change(const db::Statement& r) {
  return ChangeToVerify{r.int64(0),
                        r.text(1),
                        r.text(2),
                        r.text(3),
                        r.text(4),
                        r.text(5),
                        r.text(6),
                        r.text(7),
                        r.text(8),
                        r.int64(9),
                        r.optional_int64(10),
                        r.int64(11),
                        r.int64(12),
                        r.int64(13) != 0};
}

struct Baseline {
  std::optional<std::string> source_text;
  std::string text_hash;
  std::int64_t ignore_generation = 0;
};

// Whether the chapter's extraction baseline still vouches for the text the
// run loaded for it.
std::expected<bool, AppError> baseline_holds(db::Connection& conn, std::int64_t chapter_id,
                                             std::int64_t current_generation,
                                             std::string_view selected_text) {
  auto row = db::query_one(
      conn, kBaselineSql,
      [](const db::Statement& r) {
        return Baseline{r.optional_text(0), r.is_null(1) ? std::string() : r.text(1), r.int64(2)};
      },
      chapter_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // A NULL hash was read as an empty string, so a missing row and a row without a hash both mean
  // there is no baseline.
  if (!*row || (*row)->text_hash.empty()) return false;
  const Baseline& baseline = **row;
  if (baseline.ignore_generation != current_generation) return false;
  // With a stored source text, the hash must match that text, and the loaded text is then compared
  // with it by letters and digits. Without one, the hash must match the loaded text itself.
  const std::string_view hashed = baseline.source_text ? *baseline.source_text : selected_text;
  if (baseline.text_hash != text::text_fingerprint(hashed)) return false;
  return !baseline.source_text || same_letters_and_digits(*baseline.source_text, selected_text);
}

}  // namespace

std::expected<std::vector<ChangeToVerify>, AppError> load_changes_to_verify(
    db::Connection& conn, const std::optional<VerifyScope>& scope, bool retry_only,
    std::optional<std::size_t> limit) {
  std::vector<ChangeToVerify> kept;
  if (limit && *limit == 0) return kept;

  std::optional<std::string> filter;
  std::optional<ChangeScope> review_scope;
  // Without a scope both filters stay empty, and an empty `filter` binds as NULL, which turns off
  // the chapter condition of the query.
  if (scope) {
    filter = scope->current.ids_json;
    review_scope = ChangeScope{scope->current.ids, scope->current.ids_json};
  }
  auto listed = list_ai_changes(conn, review_scope);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Ids the review list shows without a verdict. A row of the query that is missing here is
  // dropped later, so the model is not asked about a change the list leaves out.
  std::unordered_set<std::int64_t> unjudged;
  for (const ChangeReview& entry : *listed)
    if (!entry.verdict) unjudged.insert(entry.id);
  auto ignored = load_ignored_chapters(conn, filter, false);
  if (!ignored) return std::unexpected(std::move(ignored.error()));

  auto rows = db::query_all(conn, kChangesToVerifySql, read_change,
                            static_cast<std::int64_t>(retry_only), filter);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::map<std::int64_t, bool> holds;  // per chapter, for the walk
  for (ChangeToVerify& change : *rows) {
    // The limit is tested here and not in SQL because rows are still dropped below: with a limit
    // of 2 and the first three rows dropped, the fourth and fifth are returned.
    if (limit && kept.size() >= *limit) break;
    const ChapterSelection* selection = scope ? scope->selection : nullptr;
    // An old chapter that has an ignored text and reads 'clean' is accepted as the source of a
    // change only if it is itself among the current chapters of the run.
    if (selection && change.old_chapter_ignored_clean &&
        !(change.old_chapter_id && scope->current.ids.contains(*change.old_chapter_id)))
      continue;
    if (selection && scope->current.ids.contains(change.chapter_id)) {
      // The baseline is read and hashed once per chapter, however many changes the chapter has.
      auto known = holds.find(change.chapter_id);
      if (known == holds.end()) {
        const auto chosen = selection->chapters.find(change.chapter_id);
        const std::string_view text = chosen != selection->chapters.end() && chosen->second.text
                                          ? std::string_view(*chosen->second.text)
                                          : std::string_view();
        auto held = baseline_holds(conn, change.chapter_id, change.ignore_generation, text);
        if (!held) return std::unexpected(std::move(held.error()));
        known = holds.emplace(change.chapter_id, *held).first;
      }
      if (!known->second) continue;
    }
    if (!unjudged.contains(change.id)) continue;
    if (ignore_scope_touches(*ignored, change.chapter_id, change.old_chapter_id.has_value(),
                             change.old_chapter_id.value_or(0), change.name))
      continue;
    kept.push_back(std::move(change));
  }
  return kept;
}

}  // namespace quillstead::ai::results
