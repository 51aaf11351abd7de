/*
 * Finds or writes the anchor, clue, reveal and link rows, and refuses a clue that does not come
 * before its reveal. Ids pass from one step to the next: a checked passage gives an anchor id, a
 * clue or reveal is inserted on that anchor, and a link joins the two. Lookups of a clue answer
 * with the head of its group, so links and order checks work on heads. The order check finds
 * stored passages in the current text through the caller's chapter cache. No function here opens a
 * transaction, so those with several writes rely on the caller's to undo a partial edit.
 */
#include "foreshadow/registry.h"

#include <limits>
#include <string>
#include <utility>

#include "foreshadow/registry_base.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

// SQLite integers are signed 64-bit, so 9223372036854775807 is the largest offset that can be
// stored unchanged.
constexpr auto kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// `sql` with the passage's anchor columns bound as ?1 chapter, ?2 title,
// ?3 quote, ?4 start, ?5 end, ?6 source hash, ?7 unique flag, and `more`
// from ?8 on. Offsets past the signed range are kOffsetOutOfRange.
template <class... More>
std::expected<db::Statement, AppError> bound_passage(db::Connection& conn, std::string_view sql,
                                                     const CheckedPassage& passage,
                                                     const More&... more) {
  // Checked before the casts below: an offset of 2^63 would become -9223372036854775808 and be
  // stored or compared as a negative place.
  if (passage.start_offset > kMaxStored || passage.end_offset > kMaxStored) {
    return std::unexpected(text_error(kOffsetOutOfRange));
  }
  // The seven passage values are bound for every statement, even one that skips some, as the
  // anchor lookup does with ?2 and ?5. SQLite sizes the parameter list by the highest number used,
  // so a statement must name ?7 or the last of `more`.
  return db::bound(conn, sql, passage.chapter_id, passage.chapter_title, passage.quote,
                   static_cast<std::int64_t>(passage.start_offset),
                   static_cast<std::int64_t>(passage.end_offset), passage.source_hash,
                   passage.unique ? 1 : 0, more...);
}

// Takes the result of bound_passage as it comes, so a range or bind error leaves by the same path
// as a query error. No row is an empty optional, not an error; the id must be column 0.
std::expected<std::optional<std::int64_t>, AppError> first_id(
    std::expected<db::Statement, AppError> st) {
  if (!st) return std::unexpected(std::move(st.error()));
  return db::query_one(*st, [](const db::Statement& row) { return row.int64(0); });
}

}  // namespace

// Equal source hashes mean the offsets belong to the same text and can be compared. After a text
// change only a quote that is unique in both texts can identify the anchor: registered at 10, then
// found at 15 after five units were inserted before it, it still gives the old anchor if no
// position is stored.
std::expected<std::int64_t, AppError> insert_registry_anchor(db::Connection& conn,
                                                             const CheckedPassage& passage) {
  // Several anchors can match, so the sort decides. Each comparison is 1, 0 or NULL, and
  // descending order puts 1 first; without a stored position the first key is NULL and sorts last.
  auto found = first_id(
      bound_passage(conn,
                    "SELECT a.id FROM foreshadow_registry_anchors a "
                    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id "
                    "WHERE a.chapter_ref = ?1 AND ("
                    "(p.quote = ?3 AND p.source_hash = ?6 AND p.start_offset = ?4) "
                    "OR (a.quote = ?3 AND ((a.source_hash = ?6 AND a.start_offset = ?4) "
                    "OR (p.anchor_id IS NULL AND a.unique_quote AND ?7)))) "
                    "ORDER BY (p.source_hash = ?6 AND p.start_offset = ?4) DESC, "
                    "(a.source_hash = ?6 AND a.start_offset = ?4) DESC, a.id LIMIT 1",
                    passage));
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) return **found;
  // The new anchor gets no position row, so a later lookup can still match it by its unique flag.
  auto inserted = first_id(bound_passage(
      conn,
      "INSERT INTO foreshadow_registry_anchors "
      "(chapter_ref, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, "
      "unique_quote) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id",
      passage));
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (!*inserted) return std::unexpected(AppError::database("anchor insert returned no id"));
  return **inserted;
}

// The lookup comes first because an anchor can belong to one clue only. The answer need not be the
// clue that holds the anchor: if clue 7 holds it inside the group of clue 3, the answer is 3.
std::expected<std::int64_t, AppError> insert_registry_clue(db::Connection& conn,
                                                           std::int64_t anchor_id) {
  auto held = clue_of_anchor(conn, anchor_id);
  if (!held) return std::unexpected(std::move(held.error()));
  if (*held) return **held;
  auto inserted = db::query_value<std::int64_t>(
      conn, "INSERT INTO foreshadow_registry_clues(anchor_id) VALUES (?1) RETURNING id", anchor_id);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (!*inserted) return std::unexpected(AppError::database("clue insert returned no id"));
  return **inserted;
}

// Unlike anchors and clues, reveals are not looked up first: an equal title does not lead back to
// an existing reveal.
std::expected<std::int64_t, AppError> insert_registry_reveal(
    db::Connection& conn, std::string_view title, std::string_view kind,
    std::optional<std::int64_t> anchor_id) {
  // The trimmed text is both tested and stored, so a title of white space alone is refused before
  // any write.
  const std::string_view trimmed = text::trim_white(title);
  if (trimmed.empty()) return std::unexpected(text_error(kRevealTitleMissing));
  auto inserted = db::query_value<std::int64_t>(
      conn,
      "INSERT INTO foreshadow_registry_reveals(title, kind, anchor_id) VALUES (?1, ?2, ?3) "
      "RETURNING id",
      trimmed, kind, anchor_id);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (!*inserted) return std::unexpected(AppError::database("reveal insert returned no id"));
  return **inserted;
}

// Succeeds whether or not a row was written, so a caller may pass clues that are linked to the
// reveal already. Only a conflict on this pair is passed over; other constraint failures are still
// errors.
std::expected<void, AppError> insert_registry_link(db::Connection& conn, std::int64_t clue_id,
                                                   std::int64_t reveal_id, std::string_view kind,
                                                   std::string_view reason) {
  return db::execute(conn,
                     "INSERT INTO foreshadow_registry_links(clue_id, reveal_id, kind, reason) "
                     "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(clue_id, reveal_id) DO NOTHING",
                     clue_id, reveal_id, kind, reason);
}

// In the queried rows member_id is the clue itself and clue_id its group head: clue 7 in the group
// of 3 gives 3.
std::expected<std::optional<std::int64_t>, AppError> clue_group_of(db::Connection& conn,
                                                                   std::int64_t clue_id) {
  return db::query_value<std::int64_t>(
      conn, "SELECT clue_id FROM foreshadow_registry_clue_sources WHERE member_id = ?1", clue_id);
}

std::expected<std::optional<std::int64_t>, AppError> clue_of_anchor(db::Connection& conn,
                                                                    std::int64_t anchor_id) {
  // A clue owns its anchor alone (a unique column), so there is one row at most.
  return db::query_value<std::int64_t>(
      conn, "SELECT clue_id FROM foreshadow_registry_clue_sources WHERE anchor_id = ?1", anchor_id);
}

// Two reveals may share an anchor, hence DISTINCT. Links are matched on the id as given, with no
// step from a member to its head.
std::expected<std::vector<std::int64_t>, AppError> load_clue_reveal_anchors(db::Connection& conn,
                                                                            std::int64_t clue_id) {
  return db::query_all(
      conn,
      "SELECT DISTINCT r.anchor_id FROM foreshadow_registry_links l "
      "JOIN foreshadow_registry_reveals r ON r.id = l.reveal_id "
      "WHERE l.clue_id = ?1 AND r.anchor_id IS NOT NULL ORDER BY r.anchor_id",
      [](const db::Statement& row) { return row.int64(0); }, clue_id);
}

// One early passage is enough. With passages ending at 40 and 120 and a reveal starting at 100 in
// the same chapter, the 40 passes the clue; with the 120 alone it is refused.
std::expected<void, AppError> check_clue_before_reveal(db::Connection& conn, ChapterCache& cache,
                                                       std::int64_t clue_id, RevealPosition reveal,
                                                       const std::optional<MovedAnchor>& moved) {
  // Built once, on the first call. The rows are matched on the group head, so the id of a mere
  // member finds none and ends in kCluePassagesLost.
  static const std::string kGroupPassages =
      "SELECT " + std::string(kAnchorRowColumns) + std::string(kAnchorRowsFrom) +
      " JOIN foreshadow_registry_clue_sources c ON c.anchor_id = a.id WHERE c.clue_id = ?1 "
      "ORDER BY a.id";
  auto st = db::bound(conn, kGroupPassages, clue_id);
  if (!st) return std::unexpected(std::move(st.error()));
  auto passages = collect_anchor_rows(*st);
  if (!passages) return std::unexpected(std::move(passages.error()));
  bool some_after = false;
  for (const auto& passage : *passages) {
    std::int64_t chapter = 0;
    std::uint64_t end = 0;
    // The moving anchor is not looked up in the text, since its row still holds the old place.
    if (moved && moved->anchor_id == passage.id) {
      chapter = moved->chapter_id;
      end = moved->end;
    } else {
      auto located = locate_registry_anchor(passage, cache);
      if (!located) return std::unexpected(std::move(located.error()));
      // A passage that cannot be found neither passes nor fails the clue; the next one may still
      // pass it.
      if (!*located) continue;
      chapter = (*located)->chapter_id;
      end = (*located)->end_offset;
    }
    // The end is exclusive, so touching is allowed: five units from 95 end at 100, and a reveal at
    // 100 passes.
    if (is_at_or_after(cache.positions, chapter, end, reveal.chapter_id, reveal.start)) return {};
    some_after = true;
  }
  // A passage in a chapter of another draft also counts as after, because is_at_or_after is false
  // across drafts.
  return std::unexpected(text_error(some_after ? kClueAfterReveal : kCluePassagesLost));
}

// All clues share one cache, so a chapter that several of them need is read once. An empty list
// passes.
std::expected<void, AppError> check_clues_before_reveal(db::Connection& conn, ChapterCache& cache,
                                                        std::span<const std::int64_t> clue_ids,
                                                        RevealPosition reveal,
                                                        const std::optional<MovedAnchor>& moved) {
  for (const std::int64_t clue : clue_ids) {
    if (auto ok = check_clue_before_reveal(conn, cache, clue, reveal, moved); !ok) return ok;
  }
  return {};
}

// The search leaves out the anchor itself, so registering it again at its own place is no
// conflict. Only the same quote at the same hash and offset counts here; a unique quote elsewhere
// does not.
std::expected<void, AppError> store_anchor_passage(db::Connection& conn, std::int64_t anchor_id,
                                                   const CheckedPassage& passage) {
  auto taken = first_id(
      bound_passage(conn,
                    "SELECT a.id FROM foreshadow_registry_anchors a "
                    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id "
                    "WHERE a.id != ?8 AND a.chapter_ref = ?1 AND ("
                    "(a.quote = ?3 AND a.source_hash = ?6 AND a.start_offset = ?4) "
                    "OR (p.quote = ?3 AND p.source_hash = ?6 AND p.start_offset = ?4)) LIMIT 1",
                    passage, anchor_id));
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (*taken) return std::unexpected(text_error(kRegisteredElsewhere));
  auto update = bound_passage(
      conn,
      "UPDATE foreshadow_registry_anchors SET chapter_ref = ?1, chapter_id = ?1, "
      "chapter_title = ?2, quote = ?3, start_offset = ?4, end_offset = ?5, source_hash = ?6, "
      "unique_quote = ?7 WHERE id = ?8",
      passage, anchor_id);
  if (!update) return std::unexpected(std::move(update.error()));
  if (auto updated = update->run(); !updated) return updated;
  // A position left behind would still describe the old place, and insert_registry_anchor ranks
  // positions above registrations.
  return db::execute(conn, "DELETE FROM foreshadow_registry_anchor_positions WHERE anchor_id = ?1",
                     anchor_id);
}

// Run this only after new anchors have their clue or reveal: one fresh from insert_registry_anchor
// that nothing holds yet would be deleted too.
std::expected<std::int64_t, AppError> delete_orphan_anchors(db::Connection& conn) {
  if (auto swept = db::execute(
          conn,
          "DELETE FROM foreshadow_registry_anchors WHERE NOT EXISTS (SELECT 1 FROM "
          "foreshadow_registry_clues WHERE anchor_id = foreshadow_registry_anchors.id) AND NOT "
          "EXISTS (SELECT 1 FROM foreshadow_registry_reveals WHERE anchor_id = "
          "foreshadow_registry_anchors.id)");
      !swept) {
    return std::unexpected(std::move(swept.error()));
  }
  // The count belongs to the statement just run, so no other may come between.
  return conn.changes();
}

}  // namespace quillstead::foreshadow
