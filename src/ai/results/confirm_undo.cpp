/*
 * Takes a confirmation back from its undo record. Relations are restored first, then new cards,
 * aliases, fields and links are removed, replaced values and pending statuses return, and the data
 * derived from them is rebuilt. Rows are compared with the copies in `written` to spare what the
 * author has edited since. undo_confirmation_in() writes before its later checks can refuse, so
 * its caller must roll back on failure; undo_confirmation() supplies a transaction.
 */
#include "ai/results/confirm_undo.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "ai/results/confirm_apply.h"
#include "ai/results/confirm_rows.h"
#include "ai/results/relation_changes.h"
#include "lore/candidates.h"
#include "mentions/mentions.h"

namespace quillstead::ai::results {

namespace {

using Fail = std::unexpected<AppError>;

// Stops at the first failure, with the earlier ids already updated; an empty list does nothing.
std::expected<void, AppError> run_each(db::Connection& conn, std::string_view sql,
                                       const std::vector<std::int64_t>& ids) {
  for (auto id : ids)
    if (auto r = db::execute(conn, sql, id); !r) return Fail(std::move(r.error()));
  return {};
}

// A card the confirmation made may go only while nothing the author did
// since rests on it: a relation it did not write, or a place on the world board.
std::expected<void, AppError> check_card_removable(db::Connection& conn, std::int64_t card,
                                                   const std::unordered_set<std::int64_t>& ours) {
  // Relations count in both directions. If links 11 and 14 touch the card and the confirmation
  // wrote only 11, link 14 refuses the undo.
  auto relations = db::query_all(
      conn,
      "SELECT id FROM entity_links WHERE field IN ('关系','角色关系') "
      "AND (entity_id=?1 OR target_id=?1)",
      [](const db::Statement& r) { return r.int64(0); }, card);
  if (!relations) return Fail(std::move(relations.error()));
  for (auto id : *relations)
    if (!ours.contains(id)) return Fail(AppError::lore(std::string(kLaterRelationText)));
  // json_tree visits every nested value of the world documents and simulation drafts. The id
  // counts only under the keys entity, from and to, or directly inside a `carries` or `rules`
  // container, so an equal number elsewhere, such as a coordinate, does not block the undo.
  auto used = db::query_value<std::int64_t>(
      conn,
      "SELECT 1 FROM (SELECT document AS doc FROM world UNION ALL SELECT draft FROM world_sims) w, "
      "json_tree(w.doc) j WHERE j.atom=?1 AND (j.key IN ('entity','from','to') OR j.path LIKE "
      "'%.carries' OR j.path LIKE '%.rules') LIMIT 1",
      card);
  if (!used) return Fail(std::move(used.error()));
  if (*used) return Fail(AppError::lore(std::string(kWorldUseText)));
  return {};
}

}  // namespace

std::expected<void, AppError> undo_confirmation_in(db::Connection& conn, const ConfirmUndo& undo) {
  // Last to first, so two records of one pair unwind in turn.
  for (auto it = undo.relation_edits.rbegin(); it != undo.relation_edits.rend(); ++it) {
    // A record that cannot be read refuses the undo instead of being skipped. These rows are
    // restored before the card checks, which therefore see the relations as they stand afterwards.
    auto change = read_relation_change(*it);
    if (!change) return Fail(AppError::lore(std::string(kRelationChangedText)));
    if (auto r = restore_relation_rows(conn, *change); !r) return r;
  }

  auto reader = RowReader::open(conn);
  if (!reader) return Fail(std::move(reader.error()));
  // Whether the row under `key` is still the one the confirmation left; a
  // record without rows is taken back by id alone.
  auto still_ours = [&](const std::string& key,
                        db::Result<std::optional<json::Json>> now) -> db::Result<bool> {
    // When a copy was recorded, a missing row counts as not ours, just like a changed one. Without
    // a copy the answer is true even for a missing row, and the statement that follows then
    // matches nothing.
    if (!now) return Fail(std::move(now.error()));
    auto left = undo.written.find(key);
    if (left == undo.written.end()) return true;
    return *now && **now == *left;
  };

  const std::unordered_set<std::int64_t> ours(undo.link_ids.begin(), undo.link_ids.end());
  for (auto card : undo.entity_ids) {
    if (auto r = check_card_removable(conn, card, ours); !r) return r;
    // The card is read with its aliases, fields and links, so this comparison must come before
    // those are deleted below; otherwise the undo's own deletions would look like edits.
    auto now = reader->card(card);
    if (!now) return Fail(std::move(now.error()));
    // A card that is already gone skips the comparison, which could otherwise refuse the undo as
    // if the card had been edited.
    if (*now) {
      auto same = still_ours(card_row_key(card), std::move(now));
      if (!same) return Fail(std::move(same.error()));
      if (!*same) return Fail(AppError::lore(std::string(kCardEditedText)));
    }
    if (auto r = db::execute(conn, "DELETE FROM entities WHERE id = ?1 AND source = 'ai'", card);
        !r)
      return Fail(std::move(r.error()));
  }
  for (const auto& a : undo.aliases)
    if (auto r = db::execute(conn, "DELETE FROM entity_aliases WHERE entity_id = ?1 AND alias = ?2",
                             a.entity_id, a.alias);
        !r)
      return Fail(std::move(r.error()));
  // A field or link the author has edited since, or a row id that now holds
  // another row, stays as it is.
  auto delete_ours = [&](bool fields,
                         const std::vector<std::int64_t>& ids) -> std::expected<void, AppError> {
    for (auto id : ids) {
      // Field and link ids come from different tables, so key, reader and DELETE must all follow
      // the same `fields` switch.
      auto same = fields ? still_ours(field_row_key(id), reader->field(id))
                         : still_ours(link_row_key(id), reader->link(id));
      if (!same) return Fail(std::move(same.error()));
      if (!*same) continue;
      if (auto r = db::execute(conn,
                               fields ? "DELETE FROM entity_fields WHERE id = ?1"
                                      : "DELETE FROM entity_links WHERE id = ?1",
                               id);
          !r)
        return Fail(std::move(r.error()));
    }
    return {};
  };
  if (auto r = delete_ours(true, undo.field_ids); !r) return r;
  if (auto r = delete_ours(false, undo.link_ids); !r) return r;
  // These fields existed before the confirmation, so they get their old value back instead of
  // being deleted. If the confirmation changed A to B and the author then wrote C, the row no
  // longer matches and C stays.
  for (const auto& f : undo.replaced) {
    auto same = still_ours(field_row_key(f.field_id), reader->field(f.field_id));
    if (!same) return Fail(std::move(same.error()));
    if (*same)
      if (auto r = db::execute(conn, "UPDATE entity_fields SET value = ?1 WHERE id = ?2", f.old,
                               f.field_id);
          !r)
        return Fail(std::move(r.error()));
  }
  if (auto r = run_each(conn, "UPDATE ai_candidates SET status = 'pending' WHERE id = ?1",
                        undo.candidate_ids);
      !r)
    return r;
  if (auto r =
          run_each(conn, "UPDATE ai_changes SET status = 'pending' WHERE id = ?1", undo.change_ids);
      !r)
    return r;
  // Only changes tied to a candidate lose their card here; a change without a candidate keeps its
  // entity_id.
  if (auto r = run_each(
          conn, "UPDATE ai_changes SET entity_id = NULL WHERE id = ?1 AND candidate_id IS NOT NULL",
          undo.linked_changes);
      !r)
    return r;
  if (auto r = lore::rebuild_candidates_from_sources(
          conn, {undo.candidate_ids.begin(), undo.candidate_ids.end()});
      !r)
    return r;
  // The index is rebuilt only when the record lists cards or aliases, the two sources of names a
  // confirmation brings.
  if (!undo.entity_ids.empty() || !undo.aliases.empty())
    if (auto r = mentions::rebuild_mention_index(conn); !r) return r;
  // Both lists had rows updated above, so the chapters of both are refreshed, last of all, when
  // the statuses are back.
  std::vector<std::int64_t> touched = undo.change_ids;
  touched.insert(touched.end(), undo.linked_changes.begin(), undo.linked_changes.end());
  return refresh_change_chapters(conn, touched);
}

std::expected<void, AppError> undo_confirmation(db::Connection& conn, const ConfirmUndo& undo) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return Fail(std::move(tx.error()));
  // Any failure returns before the commit, so no partial undo is committed.
  if (auto r = undo_confirmation_in(conn, undo); !r) return r;
  return tx->commit();
}

}  // namespace quillstead::ai::results
