#include "results/confirm_undo.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "lore/candidates.h"
#include "mentions/mentions.h"
#include "results/confirm_apply.h"
#include "results/confirm_rows.h"
#include "results/relation_changes.h"

namespace quillstead::ai::results {

namespace {

using Fail = std::unexpected<AppError>;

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
  auto relations = db::query_all(
      conn,
      "SELECT id FROM entity_links WHERE field IN ('关系','角色关系') "
      "AND (entity_id=?1 OR target_id=?1)",
      [](const db::Statement& r) { return r.int64(0); }, card);
  if (!relations) return Fail(std::move(relations.error()));
  for (auto id : *relations)
    if (!ours.contains(id)) return Fail(AppError::lore(std::string(kLaterRelationText)));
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

// Every row the undo is about to take back must be one the record shows the
// confirmation wrote, still whole as the confirmation left it. The record
// comes from the page, so a row it does not show, or one that differs now
// (edited, gone, or another row under the same id), refuses the whole record.
std::expected<void, AppError> check_rows_ours(db::Connection& conn, const ConfirmUndo& undo) {
  auto reader = RowReader::open(conn);
  if (!reader) return Fail(std::move(reader.error()));
  const json::Json& written = *undo.written;
  auto check = [&](const std::string& key, db::Result<std::optional<json::Json>> now,
                   std::string_view changed_text) -> std::expected<void, AppError> {
    if (!now) return Fail(std::move(now.error()));
    auto left = written.find(key);
    if (left == written.end()) return Fail(AppError::lore(std::string(kUndoConflictText)));
    if (!*now || **now != *left) return Fail(AppError::lore(std::string(changed_text)));
    return {};
  };
  const std::unordered_set<std::int64_t> ours(undo.link_ids.begin(), undo.link_ids.end());
  for (auto card : undo.entity_ids) {
    if (auto r = check_card_removable(conn, card, ours); !r) return r;
    if (auto r = check(card_row_key(card), reader->card(card), kCardEditedText); !r) return r;
  }
  for (const auto& a : undo.aliases)
    if (auto r = check(alias_row_key(a.entity_id, a.alias), reader->alias(a.entity_id, a.alias),
                       kUndoConflictText);
        !r)
      return r;
  for (auto id : undo.field_ids)
    if (auto r = check(field_row_key(id), reader->field(id), kUndoConflictText); !r) return r;
  for (const auto& f : undo.replaced)
    if (auto r = check(field_row_key(f.field_id), reader->field(f.field_id), kUndoConflictText); !r)
      return r;
  for (auto id : undo.link_ids)
    if (auto r = check(link_row_key(id), reader->link(id), kUndoConflictText); !r) return r;
  for (auto id : undo.candidate_ids)
    if (auto r = check(candidate_row_key(id), reader->candidate(id), kUndoConflictText); !r)
      return r;
  for (const auto* ids : {&undo.change_ids, &undo.linked_changes})
    for (auto id : *ids)
      if (auto r = check(change_row_key(id), reader->change(id), kUndoConflictText); !r) return r;
  return {};
}

}  // namespace

std::expected<void, AppError> undo_confirmation_in(db::Connection& conn, const ConfirmUndo& undo) {
  if (!undo.written) return Fail(AppError::lore(std::string(kUndoConflictText)));
  // Last to first, so two records of one pair unwind in turn.
  for (auto it = undo.relation_edits.rbegin(); it != undo.relation_edits.rend(); ++it) {
    auto change = read_relation_change(*it);
    if (!change) return Fail(AppError::lore(std::string(kRelationChangedText)));
    if (auto r = restore_relation_rows(conn, *change); !r) return r;
  }
  // After the pairs are back: the record holds the rows as they were before
  // the confirmation's relation alignment.
  if (auto r = check_rows_ours(conn, undo); !r) return r;

  // Read before the cards go: their names mark the chapters to index again.
  auto named = confirmed_names(conn, undo);
  if (!named) return Fail(std::move(named.error()));
  for (auto card : undo.entity_ids)
    if (auto r = db::execute(conn, "DELETE FROM entities WHERE id = ?1 AND source = 'ai'", card);
        !r)
      return Fail(std::move(r.error()));
  for (const auto& a : undo.aliases)
    if (auto r = db::execute(conn, "DELETE FROM entity_aliases WHERE entity_id = ?1 AND alias = ?2",
                             a.entity_id, a.alias);
        !r)
      return Fail(std::move(r.error()));
  if (auto r = run_each(conn, "DELETE FROM entity_fields WHERE id = ?1", undo.field_ids); !r)
    return r;
  if (auto r = run_each(conn, "DELETE FROM entity_links WHERE id = ?1", undo.link_ids); !r)
    return r;
  // Last to first: a value replaced twice gets the one from before the first.
  for (auto f = undo.replaced.rbegin(); f != undo.replaced.rend(); ++f)
    if (auto r = db::execute(conn, "UPDATE entity_fields SET value = ?1 WHERE id = ?2", f->old,
                             f->field_id);
        !r)
      return Fail(std::move(r.error()));
  if (auto r = run_each(conn, "UPDATE ai_candidates SET status = 'pending' WHERE id = ?1",
                        undo.candidate_ids);
      !r)
    return r;
  if (auto r =
          run_each(conn, "UPDATE ai_changes SET status = 'pending' WHERE id = ?1", undo.change_ids);
      !r)
    return r;
  if (auto r = run_each(
          conn, "UPDATE ai_changes SET entity_id = NULL WHERE id = ?1 AND candidate_id IS NOT NULL",
          undo.linked_changes);
      !r)
    return r;
  if (auto r = lore::rebuild_candidates_from_sources(
          conn, {undo.candidate_ids.begin(), undo.candidate_ids.end()});
      !r)
    return r;
  if (!undo.entity_ids.empty() || !undo.aliases.empty())
    if (auto r = mentions::reindex_mentions_naming(conn, *named); !r) return r;
  std::vector<std::int64_t> touched = undo.change_ids;
  touched.insert(touched.end(), undo.linked_changes.begin(), undo.linked_changes.end());
  return refresh_change_chapters(conn, touched);
}

std::expected<void, AppError> undo_confirmation(db::Connection& conn, const ConfirmUndo& undo) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return Fail(std::move(tx.error()));
  if (auto r = undo_confirmation_in(conn, undo); !r) return r;
  return tx->commit();
}

}  // namespace quillstead::ai::results
