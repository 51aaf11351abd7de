/*
 * Decides a chapter's status from one joined row that holds its content, its ignored text and the
 * baselines of its analyses. An ignored text that matches the content makes it clean at once;
 * otherwise all needed analyses must fit and no re-verification may be waiting. When that fails,
 * the baselines are searched for a contradiction, which separates modified from new. The ignored
 * edits of other chapters matter too, because they can cover a waiting re-verification. The rule
 * for changing fields is shared by the whole process and guarded by one mutex.
 */
#include "analysis/change_status.h"

#include <mutex>

#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::ai {
namespace {

// Inserted into the status query: the chapter's arc is gone when it or its
// parent was deleted, and then no arc baseline is needed.
constexpr std::string_view kLiveArc =
    "(SELECT a.id FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id\n"
    "      WHERE a.id = c.arc_id AND a.deleted_at IS NULL AND p.deleted_at IS NULL)";

// The columns are read by position in `refresh_change_status`, so both must change together. The
// left joins keep a chapter without any analysis as one row, with null texts and generations of 0.
// Column 1 waives the arc baseline when the author set the arc or when the chapter's arc is no
// longer live.
const std::string& status_query() {
  static const std::string sql =
      "SELECT c.content, c.arc_by_author OR (c.arc_id IS NOT NULL AND " + std::string(kLiveArc) +
      " IS NULL),\n"
      "       i.source_text, COALESCE(i.generation, 0),\n"
      "       l.source_text, l.text_hash, COALESCE(l.ignore_generation, 0),\n"
      "       s.analysis_source, COALESCE(s.ignore_generation, 0), COALESCE(s.mood_retry, 0),\n"
      "       s.primary_analysis_source, COALESCE(s.primary_ignore_generation, 0),\n"
      "       COALESCE(s.primary_retry, 0), COALESCE(s.manual, 0),\n"
      "       a.source_text, COALESCE(a.ignore_generation, 0)\n"
      "FROM chapters c\n"
      "LEFT JOIN ai_chapter_ignores i ON i.chapter_id = c.id\n"
      "LEFT JOIN ai_chapters l ON l.chapter_id = c.id\n"
      "LEFT JOIN ai_chapter_structures s ON s.chapter_id = c.id\n"
      "LEFT JOIN ai_chapter_arcs a ON a.chapter_id = c.id\n"
      "WHERE c.id = ?1";
  return sql;
}

// The type comes from the entity, else from the candidate, else from the change's own kind.
// Changes whose entity was deleted or whose candidate was rejected are left out, so they cannot
// hold a chapter at modified.
constexpr std::string_view kPendingRechecks =
    "SELECT x.old_chapter_id, x.old_quote, COALESCE(e.type, a.type, x.kind), x.field\n"
    "        FROM ai_changes x LEFT JOIN entities e ON e.id = x.entity_id LEFT JOIN ai_candidates "
    "a ON a.id = x.candidate_id\n"
    "        WHERE x.chapter_id = ?1 AND x.verify_retry = 1 AND x.status = 'pending' AND "
    "x.verdict IS NULL\n"
    "          AND (x.entity_id IS NULL OR e.deleted_at IS NULL) AND COALESCE(a.status, "
    "'pending') != 'rejected'";

// An absent text means that no baseline is stored. Each analysis generation is compared with
// `generation`, the one from the ignore row, so a baseline from another generation does not count
// as fitting even if its text matches.
struct Baselines {
  std::string content;
  bool arc_waived = false;
  std::optional<std::string> ignored;
  std::int64_t generation = 0;
  std::optional<std::string> extraction_text;
  std::optional<std::string> extraction_hash;
  std::int64_t extraction_generation = 0;
  std::optional<std::string> structure;
  std::int64_t structure_generation = 0;
  bool mood_retry = false;
  std::optional<std::string> primary;
  std::int64_t primary_generation = 0;
  bool primary_retry = false;
  bool manual = false;
  std::optional<std::string> arc;
  std::int64_t arc_generation = 0;
};

struct Recheck {
  std::optional<std::int64_t> old_chapter;
  std::string old_quote;
  std::string type;
  std::string field;
};

// A static inside a function is built on first use, so a rule can be installed before this file's
// own globals would be ready.
std::mutex& rule_lock() {
  static std::mutex m;
  return m;
}
// The reference is not guarded by itself; hold `rule_lock` for as long as it is used.
ChangingFieldRule& rule_slot() {
  static ChangingFieldRule rule;
  return rule;
}

// The rule runs while the lock is held, so it must not call `set_changing_field_rule`, which takes
// the same mutex.
bool field_changes(std::string_view type, std::string_view field) {
  std::lock_guard lock(rule_lock());
  const auto& rule = rule_slot();
  return !rule || rule(type, field);
}

// Present, recorded under the chapter's ignore generation, and on the same
// letters and digits as the content.
bool fits(const std::optional<std::string>& text, std::int64_t generation, const Baselines& b) {
  return text && generation == b.generation && same_letters_and_digits(*text, b.content);
}

// Not the opposite of `fits`: an absent text does not differ, and the generation is not looked at.
// A baseline can therefore neither fit nor differ.
bool differs(const std::optional<std::string>& text, const std::string& content) {
  return text && !same_letters_and_digits(*text, content);
}

// Looks for proof that the text moved away from an analysis; missing or outdated baselines alone
// give New. For example, with every text and hash matching but the analyses at generation 1 and
// the chapter at 2, nothing fits and nothing differs, so the answer is New.
ChangeStatus decide_by_baselines(const Baselines& b) {
  // The caller has already handled an ignored text that matches, so one found here belongs to an
  // earlier wording.
  if (b.ignored) return ChangeStatus::Modified;
  // The hash is checked against the stored extraction text, or against the current content when no
  // such text was stored.
  const std::string& hashed = b.extraction_text ? *b.extraction_text : b.content;
  if (b.extraction_hash && *b.extraction_hash != text::text_fingerprint(hashed))
    return ChangeStatus::Modified;
  // A main structure marked manual is not held against the content, so its old baseline cannot
  // make the chapter modified.
  if (differs(b.extraction_text, b.content) || differs(b.structure, b.content) ||
      (!b.manual && differs(b.primary, b.content)) || differs(b.arc, b.content))
    return ChangeStatus::Modified;
  return ChangeStatus::New;
}

// Extraction is required in every case and must agree in generation, hash and, where stored, text.
bool clean_by_analyses(const Baselines& b) {
  const std::string& hashed = b.extraction_text ? *b.extraction_text : b.content;
  const bool extraction =
      b.extraction_generation == b.generation && b.extraction_hash &&
      *b.extraction_hash == text::text_fingerprint(hashed) &&
      (!b.extraction_text || same_letters_and_digits(*b.extraction_text, b.content));
  if (!extraction) return false;
  // A text without any letter or digit needs no structure, mood or arc analysis once its
  // extraction fits.
  if (!text::has_letter_or_digit(b.content)) return true;
  const bool primary = fits(b.primary, b.primary_generation, b);
  const bool structure = fits(b.structure, b.structure_generation, b);
  const bool arc = b.arc_waived || fits(b.arc, b.arc_generation, b);
  // A missing structure baseline can be replaced by a fitting primary one, but a stored structure
  // that does not fit cannot. The primary part is met by its own baseline, by the manual mark, or
  // by a fitting structure when no primary was stored and no retry is due. With structure fitting,
  // primary absent and `primary_retry` set, a chapter not marked manual is not clean.
  return (structure || (!b.structure && primary)) && arc &&
         (primary || b.manual || (structure && !b.primary && !b.primary_retry));
}

// A pending change of this chapter that waits for re-verification keeps it
// "modified", unless an ignored edit covers where its old value came from.
std::expected<bool, AppError> recheck_pending(db::Connection& conn, std::int64_t chapter_id) {
  auto rows = db::query_all(
      conn, kPendingRechecks,
      [](const db::Statement& r) {
        return Recheck{r.optional_int64(0), r.text(1), r.text(2), r.text(3)};
      },
      chapter_id);
  if (!rows) return std::unexpected(rows.error());
  // Loaded at the first change without an old chapter and reused for the rest, so the full walk
  // over ignored edits happens at most once.
  std::optional<IgnoredEdits> all;
  for (const auto& row : *rows) {
    if (!field_changes(row.type, row.field)) continue;
    // With a known old chapter only that chapter's ignored edit is asked for. This chapter's own
    // edit needs no test, since `refresh_change_status` answers Clean for a matching one before
    // coming here.
    if (row.old_chapter) {
      auto ignored = load_ignored_source(conn, *row.old_chapter);
      if (!ignored) return std::unexpected(ignored.error());
      if (*ignored) continue;
    } else {
      if (!all) {
        auto loaded = load_ignored_chapters(conn, std::nullopt, false);
        if (!loaded) return std::unexpected(loaded.error());
        all = std::move(*loaded);
      }
      if (ignore_scope_touches(*all, chapter_id, false, 0, row.old_quote)) continue;
    }
    // One uncovered change is enough; the remaining rows cannot alter the answer.
    return true;
  }
  return false;
}

// Removes whole ellipsis characters from both ends and keeps those inside: "……red…coat…" becomes
// "red…coat". A quote made of ellipses alone becomes empty.
std::string_view trim_ellipses(std::string_view s) {
  constexpr std::string_view kEllipsis = "\u2026";
  while (s.starts_with(kEllipsis)) s.remove_prefix(kEllipsis.size());
  while (s.ends_with(kEllipsis)) s.remove_suffix(kEllipsis.size());
  return s;
}

}  // namespace

std::string_view change_status_text(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::New:
      return "new";
    case ChangeStatus::Modified:
      return "modified";
    case ChangeStatus::Clean:
      return "clean";
  }
  // Reached only by a value outside the enum.
  return "new";
}

// The match is exact and case-sensitive; any other text gives no status rather than a default.
std::optional<ChangeStatus> read_change_status(std::string_view text) {
  if (text == "new") return ChangeStatus::New;
  if (text == "modified") return ChangeStatus::Modified;
  if (text == "clean") return ChangeStatus::Clean;
  return std::nullopt;
}

bool same_letters_and_digits(std::string_view a, std::string_view b) {
  return text::same_alphanumeric(a, b);
}

// Replaces the earlier rule for all later checks; an empty function brings back the default under
// which every field counts.
void set_changing_field_rule(ChangingFieldRule rule) {
  std::lock_guard lock(rule_lock());
  rule_slot() = std::move(rule);
}

std::expected<ChangeStatus, AppError> refresh_change_status(db::Connection& conn,
                                                            std::int64_t chapter_id) {
  auto row = db::query_one(
      conn, status_query(),
      [](const db::Statement& r) {
        Baselines b;
        b.content = r.text(0);
        b.arc_waived = r.int64(1) != 0;
        b.ignored = r.optional_text(2);
        b.generation = r.int64(3);
        b.extraction_text = r.optional_text(4);
        b.extraction_hash = r.optional_text(5);
        b.extraction_generation = r.int64(6);
        b.structure = r.optional_text(7);
        b.structure_generation = r.int64(8);
        b.mood_retry = r.int64(9) != 0;
        b.primary = r.optional_text(10);
        b.primary_generation = r.int64(11);
        b.primary_retry = r.int64(12) != 0;
        b.manual = r.int64(13) != 0;
        b.arc = r.optional_text(14);
        b.arc_generation = r.int64(15);
        return b;
      },
      chapter_id);
  if (!row) return std::unexpected(row.error());
  // The outer result reports a failed query and the inner optional a missing row; both must be
  // passed before the row is dereferenced.
  if (!*row) return std::unexpected(AppError::database("Query returned no rows"));
  const Baselines& b = **row;

  ChangeStatus status = ChangeStatus::New;
  // Comes first so that a matching ignored text wins over analyses that no longer fit and over
  // waiting re-verifications.
  if (b.ignored && same_letters_and_digits(*b.ignored, b.content)) {
    status = ChangeStatus::Clean;
  } else if (clean_by_analyses(b)) {
    auto pending = recheck_pending(conn, chapter_id);
    if (!pending) return std::unexpected(pending.error());
    // The ignored text is cleared only on the way to Clean. While a mood or primary retry is due
    // it stays stored, although the status is already Clean.
    status = *pending ? ChangeStatus::Modified : ChangeStatus::Clean;
    // The analyses fit again: the ignored text has done its work.
    if (!*pending && b.ignored && !b.mood_retry && !b.primary_retry)
      if (auto r = db::execute(
              conn, "UPDATE ai_chapter_ignores SET source_text = NULL WHERE chapter_id = ?1",
              chapter_id);
          !r)
        return std::unexpected(r.error());
  } else {
    status = decide_by_baselines(b);
  }
  // The second condition leaves a row that already holds this status unwritten.
  if (auto r = db::execute(
          conn, "UPDATE chapters SET change_status = ?1 WHERE id = ?2 AND change_status != ?1",
          change_status_text(status), chapter_id);
      !r)
    return std::unexpected(r.error());
  return status;
}

std::expected<bool, AppError> load_ignored_source(db::Connection& conn, std::int64_t chapter_id) {
  auto same = db::query_one(
      conn,
      "SELECT i.source_text, c.content FROM ai_chapter_ignores i JOIN chapters c ON c.id = "
      "i.chapter_id\n"
      "         WHERE i.chapter_id = ?1 AND i.source_text IS NOT NULL AND c.deleted_at IS NULL",
      [](const db::Statement& r) { return same_letters_and_digits(r.text(0), r.text(1)); },
      chapter_id);
  if (!same) return std::unexpected(same.error());
  // No row means no ignored text or a deleted chapter, and both answer false.
  return same->value_or(false);
}

std::expected<IgnoredEdits, AppError> load_ignored_chapters(
    db::Connection& conn, const std::optional<std::string>& chapter_ids, bool skip) {
  IgnoredEdits out;
  if (skip) return out;
  // A null `?1` turns the id filter off; "[3,7]" limits the walk to those two chapters. The
  // letters-and-digits test cannot be made in this SQL, so it is applied row by row.
  auto walked = db::for_each_row(
      conn,
      "SELECT i.chapter_id, c.content, i.source_text, l.source_text\n"
      "            FROM ai_chapter_ignores i JOIN chapters c ON c.id = i.chapter_id AND "
      "c.deleted_at IS NULL\n"
      "            LEFT JOIN ai_chapters l ON l.chapter_id = i.chapter_id WHERE i.source_text IS "
      "NOT NULL\n"
      "              AND (?1 IS NULL OR i.chapter_id IN (SELECT value FROM json_each(?1)))",
      [&](const db::Statement& r) {
        std::string ignored = r.text(2);
        // An ignored text that the content has since moved away from is left out, so presence in
        // the map means that the edit is in force.
        if (!same_letters_and_digits(r.text(1), ignored)) return;
        out[r.int64(0)] = IgnoredEdit{std::move(ignored), r.optional_text(3)};
      },
      chapter_ids);
  if (!walked) return std::unexpected(walked.error());
  return out;
}

bool ignore_scope_touches(const IgnoredEdits& edits, std::int64_t chapter_id, bool has_old_chapter,
                          std::int64_t old_chapter_id, std::string_view old_quote) {
  if (edits.contains(chapter_id)) return true;
  // A known old chapter settles the matter by its id; the quote is searched only when there is
  // none.
  if (has_old_chapter) return edits.contains(old_chapter_id);
  const std::string_view quote = text::trim_white(trim_ellipses(old_quote));
  // An empty quote would be found in every text and make any ignored edit cover the change.
  if (quote.empty() || edits.empty()) return false;
  for (const auto& [id, edit] : edits) {
    // This is an exact byte search, unlike the comparison by letters and digits: "…red coat…" is
    // looked up as "red coat", and a differing space or comma inside it prevents a match.
    if (edit.ignored_text.find(quote) != std::string::npos) return true;
    if (edit.extraction_text && edit.extraction_text->find(quote) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quillstead::ai
