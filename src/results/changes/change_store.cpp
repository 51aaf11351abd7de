/*
 * Reconciles the detected changes with the stored rows through one set of ids, `kept`. The rows
 * are read once and bucketed by field, target and reduced new value; each detected change then
 * takes over a matching row or becomes a new one, and pending rows that end up outside `kept` are
 * deleted. Chapters with rows flagged for another verification are gathered along the way and have
 * their status refreshed at the end, once the table has its final content.
 */
#include "results/changes/change_store.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quillstead::ai::results {
namespace {

// One row of `ai_changes` as the matching needs it, joined with the present name of its owner.
struct StoredChange {
  std::optional<std::int64_t> entity_id;
  std::optional<std::int64_t> candidate_id;
  std::optional<std::int64_t> old_chapter_id;
  // The card's present name, else the candidate's, else the name saved in the row. It follows a
  // renaming, while `name` keeps what was saved.
  std::string display_name;
  std::string name;
  std::string field;
  std::string target;
  std::string old_value;
  std::string new_value;
  std::string old_quote;
  std::string new_quote;
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  // False for any status other than pending, which the merge treats as a decision that must stand.
  bool pending = false;
  bool verify_retry = false;
};

// The column order is a contract with `read_stored`, which reads by number; a column added in the
// middle shifts each index after it.
constexpr std::string_view kReadStored =
    "SELECT c.id, COALESCE(e.name, a.name, c.name), c.field, c.target, c.old_value, "
    "c.new_value, c.status, c.entity_id, c.candidate_id, c.name, c.chapter_id, c.old_quote, "
    "c.new_quote, c.old_chapter_id, c.verify_retry FROM ai_changes c LEFT JOIN entities e ON "
    "e.id = c.entity_id LEFT JOIN ai_candidates a ON a.id = c.candidate_id";

StoredChange read_stored(const db::Statement& r) {
  StoredChange q;
  q.id = r.int64(0);
  q.display_name = r.text(1);
  q.field = r.text(2);
  q.target = r.text(3);
  q.old_value = r.text(4);
  q.new_value = r.text(5);
  q.pending = r.text_view(6) == "pending";
  q.entity_id = r.optional_int64(7);
  q.candidate_id = r.optional_int64(8);
  q.name = r.text(9);
  q.chapter_id = r.int64(10);
  q.old_quote = r.text(11);
  q.new_quote = r.text(12);
  q.old_chapter_id = r.optional_int64(13);
  q.verify_retry = r.int64(14) != 0;
  return q;
}

bool touches_ignored(const IgnoredEdits& ignored, std::int64_t chapter_id,
                     const std::optional<std::int64_t>& old_chapter_id,
                     std::string_view old_quote) {
  return ignore_scope_touches(ignored, chapter_id, old_chapter_id.has_value(),
                              old_chapter_id.value_or(0), old_quote);
}

// Rows are matched on field, target and the reduced new value exactly, so
// they are bucketed by that key; each bucket keeps the rows in read order,
// which keeps "the first matching row" without scanning the whole table for
// every change.
std::string match_key(std::string_view field, std::string_view target, std::string_view value) {
  std::string key;
  key.reserve(field.size() + target.size() + value.size() + 2);
  key.append(field).push_back('\0');
  key.append(target).push_back('\0');
  key += letters_and_digits(value);
  return key;
}

// An owner matches by id, by present name or by one of its known names. The names carry a row over
// when its owner changes kind: a row with candidate 7 and no card has no id to compare with card
// 3, but an equal name still matches, and `rewrite_row` then moves the row to the card.
bool same_owner(const StoredChange& q, const DetectedChange& c, const OwnerNames& owner_names) {
  const auto& own_id = c.owner.kind == OwnerKind::Card ? q.entity_id : q.candidate_id;
  if (own_id == c.owner.id) return true;
  if (q.display_name == c.owner_name) return true;
  const auto names = owner_names.find(c.owner);
  return names != owner_names.end() &&
         (names->second.contains(q.display_name) || names->second.contains(q.name));
}

// The new value is not compared because the bucket key has already matched it in reduced form. The
// old value may differ within what `reduced_texts_match` accepts, while chapters and quotes must
// be identical.
bool same_evidence(const StoredChange& q, const DetectedChange& c) {
  return reduced_texts_match(letters_and_digits(q.old_value), letters_and_digits(c.old_value)) &&
         c.chapter_id == q.chapter_id && c.old_chapter_id == q.old_chapter_id &&
         c.old_quote == q.old_quote && c.new_quote == q.new_quote;
}

// Gives null for the kind that does not own the change, so a written row names either a card or a
// candidate, not both.
std::optional<std::int64_t> owner_id_if(const DetectedChange& c, OwnerKind kind) {
  if (c.owner.kind != kind) return std::nullopt;
  return c.owner.id;
}

// Field and target are not written, since the key made them equal. With other evidence the CASE
// without an ELSE sets the verdict to null and the reason is emptied, so an old judgement does not
// stay beside new quotes.
std::expected<void, AppError> rewrite_row(db::Connection& conn, const StoredChange& q,
                                          const DetectedChange& c) {
  return db::execute(
      conn,
      "UPDATE ai_changes SET entity_id = ?2, candidate_id = ?3, name = ?4, kind = ?5, "
      "old_value = ?6, new_value = ?7, chapter_id = ?8, old_quote = ?9, new_quote = ?10, "
      "old_chapter_id = ?11, verdict = CASE WHEN ?12 THEN verdict END, reason = CASE WHEN ?12 "
      "THEN reason ELSE '' END WHERE id = ?1",
      q.id, owner_id_if(c, OwnerKind::Card), owner_id_if(c, OwnerKind::Candidate), c.owner_name,
      c.owner_type, c.old_value, c.new_value, c.chapter_id, c.old_quote, c.new_quote,
      c.old_chapter_id, same_evidence(q, c) ? 1 : 0);
}

// Status, verdict and reason are not named, so a new row takes the table's defaults for them.
std::expected<std::int64_t, AppError> insert_row(db::Connection& conn, const DetectedChange& c) {
  auto ran = db::execute(
      conn,
      "INSERT INTO ai_changes (entity_id, candidate_id, name, kind, field, target, old_value, "
      "new_value, chapter_id, old_quote, new_quote, old_chapter_id) VALUES (?1, ?2, ?3, ?4, ?5, "
      "?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      owner_id_if(c, OwnerKind::Card), owner_id_if(c, OwnerKind::Candidate), c.owner_name,
      c.owner_type, c.field, c.target, c.old_value, c.new_value, c.chapter_id, c.old_quote,
      c.new_quote, c.old_chapter_id);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return conn.last_insert_rowid();
}

std::expected<void, AppError> refresh_chapters(db::Connection& conn,
                                               const std::unordered_set<std::int64_t>& chapters) {
  for (const auto chapter_id : chapters) {
    if (auto s = refresh_change_status(conn, chapter_id); !s)
      return std::unexpected(std::move(s.error()));
  }
  return {};
}

}  // namespace

std::expected<void, AppError> store_ai_changes(db::Connection& conn,
                                               std::span<const DetectedChange> changes,
                                               const OwnerNames& owner_names,
                                               const IgnoredEdits& ignored,
                                               const std::optional<ChangeScope>& scope) {
  auto stored = db::query_all(conn, kReadStored, read_stored);
  if (!stored) return std::unexpected(std::move(stored.error()));
  const auto in_scope = [&](std::int64_t chapter_id) {
    return !scope || scope->contains(chapter_id);
  };

  std::unordered_set<std::int64_t> kept;
  std::unordered_set<std::int64_t> retry_chapters;
  std::unordered_map<std::string, std::vector<std::size_t>> buckets;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const auto& q = (*stored)[i];
    // These rows are kept from the outset, so the delete at the end passes them by even if no
    // detected change matches them.
    if (!in_scope(q.chapter_id) ||
        touches_ignored(ignored, q.chapter_id, q.old_chapter_id, q.old_quote))
      kept.insert(q.id);
    if (q.verify_retry && in_scope(q.chapter_id)) retry_chapters.insert(q.chapter_id);
    // Rows outside the scope are bucketed too, because a decision made in another chapter must
    // still be able to match.
    buckets[match_key(q.field, q.target, q.new_value)].push_back(i);
  }

  for (const auto& c : changes) {
    if (touches_ignored(ignored, c.chapter_id, c.old_chapter_id, c.old_quote)) continue;
    // Points into `stored`, which does not change size after the query.
    const StoredChange* match = nullptr;
    if (const auto bucket = buckets.find(match_key(c.field, c.target, c.new_value));
        bucket != buckets.end()) {
      for (const auto i : bucket->second) {
        const auto& q = (*stored)[i];
        // A pending row outside the scope must not be taken over, whereas a decided one may match
        // from any chapter and so keeps the change from being proposed again.
        if (q.pending && !in_scope(q.chapter_id)) continue;
        if (!same_owner(q, c, owner_names)) continue;
        match = &q;
        break;
      }
    }
    if (!match) {
      auto id = insert_row(conn, c);
      if (!id) return std::unexpected(std::move(id.error()));
      kept.insert(*id);
      continue;
    }
    kept.insert(match->id);
    // The author's decision stands; a row on an ignored edit stays as it is.
    if (!match->pending ||
        touches_ignored(ignored, match->chapter_id, match->old_chapter_id, match->old_quote))
      continue;
    // The rewrite may move the row to another chapter. The first pass noted the chapter it leaves,
    // and this adds the one it goes to.
    if (match->verify_retry) retry_chapters.insert(c.chapter_id);
    if (auto r = rewrite_row(conn, *match, c); !r) return r;
  }

  for (const auto& q : *stored) {
    // A row with a decision stays even when the observations no longer support it.
    if (!q.pending || kept.contains(q.id)) continue;
    if (auto r = db::execute(conn, "DELETE FROM ai_changes WHERE id = ?1", q.id); !r) return r;
  }
  return refresh_chapters(conn, retry_chapters);
}

std::expected<void, AppError> refresh_change_chapters(db::Connection& conn,
                                                      std::span<const std::int64_t> ids,
                                                      std::span<const std::int64_t> more_ids) {
  // The chapters are gathered from both lists before the first refresh, which is what makes each
  // one refresh once.
  std::unordered_set<std::int64_t> chapters;
  for (const auto list : {ids, more_ids}) {
    for (const auto id : list) {
      auto chapter = db::query_int64(conn, "SELECT chapter_id FROM ai_changes WHERE id = ?1", id);
      if (!chapter) return std::unexpected(std::move(chapter.error()));
      // The outer result holds the database error and the inner one is empty when the id has no
      // row.
      if (*chapter) chapters.insert(**chapter);
    }
  }
  return refresh_chapters(conn, chapters);
}

}  // namespace quillstead::ai::results
