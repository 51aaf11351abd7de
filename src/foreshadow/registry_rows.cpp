/*
 * Reads the author's selection, removal mode and target from JSON, and applies them to the
 * registry: it removes links or whole clues, or moves the selected clues to one reveal. The
 * readers touch no database and answer a bad value with a text. The edits run their steps in
 * run_in_transaction, since a refusal can come after some rows are already changed. Inside a
 * caller's transaction that refusal is only passed on, and the caller has to roll back. Selected
 * clues are meant to be group heads, and both kinds of edit check this against the registry before
 * they change a clue's rows.
 */
#include "foreshadow/registry_rows.h"

#include <algorithm>
#include <set>

#include "foreshadow/passages.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"
#include "foreshadow/reveal_binding.h"
#include "json/args.h"
#include "json/parse.h"

namespace quillstead::foreshadow {

namespace {

// The refusal for an empty selection, given before any transaction is opened.
constexpr std::string_view kNothingSelected = "请先选择要修改的伏笔";
// Stored as the reason of each link that assign_clues_to_reveal adds; a link already there keeps
// its own.
constexpr std::string_view kManualReason = "作者指定的伏笔关系";
// Worded like serde's error for an untagged enum. One text covers every wrong shape, so it does
// not tell which part was wrong.
constexpr std::string_view kTargetMismatch =
    "data did not match any variant of untagged enum Target";

// A named clue must still head its group; one that is gone passes.
std::expected<void, AppError> check_not_absorbed(db::Connection& conn, std::int64_t clue_id) {
  // Clue 7 merged into the group of 3 gives 3 and is refused as stale. A missing clue gives an
  // empty optional and passes, because deleting it again changes nothing.
  auto group = clue_group_of(conn, clue_id);
  if (!group) return std::unexpected(std::move(group.error()));
  if (*group && **group != clue_id) return std::unexpected(text_error(kRegistryStale));
  return {};
}

// A row without a reveal names no link and is skipped. A link that is already gone is no error,
// and the reveals and anchors stay.
std::expected<void, AppError> remove_links(db::Connection& conn, std::span<const Selection> rows) {
  for (const auto& row : rows) {
    if (!row.reveal_id) continue;
    if (auto r = check_not_absorbed(conn, row.clue_id); !r) return r;
    if (auto r = delete_registry_link(conn, row.clue_id, *row.reveal_id); !r)
      return std::unexpected(std::move(r.error()));
  }
  return {};
}

// Only the clue ids count here. A clue linked to several reveals can come in several rows, and the
// set deletes it once.
std::expected<void, AppError> remove_clues(db::Connection& conn, std::span<const Selection> rows) {
  std::set<std::int64_t> clues;
  for (const auto& row : rows) clues.insert(row.clue_id);
  for (const auto clue : clues) {
    // Checked clue by clue, so a refusal at the third comes after two were deleted; the
    // transaction has to undo those.
    if (auto r = check_not_absorbed(conn, clue); !r) return r;
    // Members first: the head's cascade alone would leave them as groups of
    // their own.
    if (auto r = db::execute(
            conn,
            "DELETE FROM foreshadow_registry_clues WHERE id IN "
            "(SELECT member_id FROM foreshadow_registry_clue_members WHERE group_id = ?1)",
            clue);
        !r)
      return r;
    if (auto r = db::execute(conn, "DELETE FROM foreshadow_registry_clues WHERE id = ?1", clue); !r)
      return r;
  }
  // One sweep after the loop is enough. An anchor that a reveal also uses survives it.
  auto swept = delete_orphan_anchors(conn);
  if (!swept) return std::unexpected(std::move(swept.error()));
  return {};
}

std::expected<bool, AppError> link_exists(db::Connection& conn, std::int64_t clue_id,
                                          std::int64_t reveal_id) {
  auto found =
      db::query_value<std::int64_t>(conn,
                                    "SELECT EXISTS(SELECT 1 FROM foreshadow_registry_links WHERE "
                                    "clue_id = ?1 AND reveal_id = ?2)",
                                    clue_id, reveal_id);
  if (!found) return std::unexpected(std::move(found.error()));
  // SELECT EXISTS answers with a row in either case, so the value must be tested and not just its
  // presence.
  return *found && **found != 0;
}

// The target reveal's id after its checks: an existing reveal with a passage
// must have it in the current text, after a passage of every selected clue.
std::expected<std::optional<std::int64_t>, AppError> settle_target(
    db::Connection& conn, const std::optional<AssignTarget>& target,
    const std::vector<std::int64_t>& clues) {
  // No target is a valid request: the caller then only removes the selected links.
  if (!target) return std::optional<std::int64_t>{};
  // A new reveal has no passage, so there is no order to check. It is inserted before the old
  // links are removed, and a later failure relies on the rollback.
  if (const auto* fresh = std::get_if<NewReveal>(&*target)) {
    auto id = insert_registry_reveal(conn, fresh->title, "reveal", std::nullopt);
    if (!id) return std::unexpected(std::move(id.error()));
    return std::optional<std::int64_t>(*id);
  }
  const auto reveal_id = std::get<ExistingReveal>(*target).reveal_id;
  auto reveal = load_registry_reveal(conn, reveal_id);
  if (!reveal) return std::unexpected(std::move(reveal.error()));
  if (!reveal->anchor_id)
    return std::optional<std::int64_t>(reveal_id);  // still waits for its passage
  // False takes in the live chapters of all drafts. With the main draft alone, a reveal in another
  // draft would not be found and would be refused as changed.
  auto positions = load_chapter_positions(conn, false);
  if (!positions) return std::unexpected(std::move(positions.error()));
  auto cache = new_chapter_cache(conn, std::move(*positions));
  auto anchor = load_registry_anchor(conn, *reveal->anchor_id);
  if (!anchor) return std::unexpected(std::move(anchor.error()));
  auto located = locate_registry_anchor(*anchor, cache);
  if (!located) return std::unexpected(std::move(located.error()));
  // Without a place in the current text there is no start to compare the clues with, so the
  // assignment is refused.
  if (!*located) return std::unexpected(text_error(kRevealPassageChanged));
  // Uses the start found just now, not the stored offset, which may be of an older text. No anchor
  // moves in this edit, hence the empty last argument.
  auto ordered = check_clues_before_reveal(
      conn, cache, clues, RevealPosition{(*located)->chapter_id, (*located)->start_offset},
      std::nullopt);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  return std::optional<std::int64_t>(reveal_id);
}

}  // namespace

// A missing revealId and a null one mean the same, a clue without a link: {"clueId":4} and
// {"clueId":4,"revealId":null} read alike. Other keys are ignored.
std::expected<Selection, std::string> read_selection(const json::Json& value) {
  if (auto refused = json::refused_problem(value)) return std::unexpected(*refused);
  if (!value.is_object())
    return std::unexpected(json::unexpected_value_text(value, "struct Selection", false));
  Selection out;
  auto clue = value.find("clueId");
  if (clue == value.end()) return std::unexpected(std::string("missing field `clueId`"));
  if (auto problem = json::Kind<std::int64_t>::read(*clue, out.clue_id))
    return std::unexpected(*problem);
  auto reveal = value.find("revealId");
  if (reveal != value.end() && !reveal->is_null()) {
    std::int64_t id = 0;
    if (auto problem = json::Kind<std::int64_t>::read(*reveal, id))
      return std::unexpected(*problem);
    out.reveal_id = id;
  }
  return out;
}

// The first bad item ends the reading and no partial list is returned. An empty array is accepted
// here; assign_clues_to_reveal refuses it later.
std::expected<std::vector<Selection>, std::string> read_selections(const json::Json& value) {
  if (auto refused = json::refused_problem(value)) return std::unexpected(*refused);
  if (!value.is_array())
    return std::unexpected(json::unexpected_value_text(value, "a sequence", false));
  std::vector<Selection> rows;
  rows.reserve(value.size());
  for (const auto& item : value) {
    auto row = read_selection(item);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(*row);
  }
  return rows;
}

// The match is exact, so "Clues" is an unknown variant; a value that is not a string gets a
// different text.
std::expected<RemoveMode, std::string> read_remove_mode(const json::Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "clues") return RemoveMode::Clues;
    if (text == "links") return RemoveMode::Links;
    return std::unexpected("unknown variant `" + text + "`, expected `clues` or `links`");
  }
  return std::unexpected(json::unexpected_value_text(value, "enum RemoveMode", false));
}

// The single key decides the kind: {"revealId":5} is an existing reveal, {"title":"Key"} a new
// one, and an object with both is refused. A blank title passes here and is refused by
// insert_registry_reveal.
std::expected<AssignTarget, std::string> read_assign_target(const json::Json& value) {
  auto mismatch = [] { return std::unexpected(std::string(kTargetMismatch)); };
  // The size test also makes sure that begin() below points at an entry.
  if (!value.is_object() || value.size() != 1) return mismatch();
  const auto only = value.begin();
  const std::string& key = only.key();
  const json::Json& inner = only.value();
  if (key == "revealId") {
    auto id = json::strict_integer<std::int64_t>(inner);
    if (!id) return mismatch();
    return ExistingReveal{*id};
  }
  if (key == "title" && inner.is_string()) return NewReveal{inner.get<std::string>()};
  return mismatch();
}

// Answers how many links went, 0 when the pair was not linked. The clue and the reveal themselves
// stay.
std::expected<std::int64_t, AppError> delete_registry_link(db::Connection& conn,
                                                           std::int64_t clue_id,
                                                           std::int64_t reveal_id) {
  auto r = db::execute(
      conn, "DELETE FROM foreshadow_registry_links WHERE clue_id = ?1 AND reveal_id = ?2", clue_id,
      reveal_id);
  if (!r) return std::unexpected(std::move(r.error()));
  return conn.changes();
}

// In Links mode rows without a reveal do nothing; in Clues mode the reveal ids are ignored, and
// even an empty selection sweeps unused anchors.
std::expected<void, AppError> remove_registry_rows(db::Connection& conn,
                                                   std::span<const Selection> rows,
                                                   RemoveMode mode) {
  return run_in_transaction(conn, [&]() {
    return mode == RemoveMode::Links ? remove_links(conn, rows) : remove_clues(conn, rows);
  });
}

// Checks come first, then the target, then old links go and new ones are added. With rows (4,1),
// (4,2), (7,none) and target 2, link 4-1 is deleted, 4-2 stays as it is and 7-2 is inserted.
std::expected<std::optional<std::int64_t>, AppError> assign_clues_to_reveal(
    db::Connection& conn, std::span<const Selection> rows,
    const std::optional<AssignTarget>& target) {
  if (rows.empty()) return std::unexpected(text_error(kNothingSelected));
  std::vector<Selection> picked(rows.begin(), rows.end());
  // Sorting puts equal rows side by side, which std::unique needs, and keeps the rows of a clue
  // together, so comparing with the last id below is enough to list each clue once.
  std::sort(picked.begin(), picked.end());  // by clue, a missing reveal first
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  std::vector<std::int64_t> clues;
  for (const auto& row : picked)
    if (clues.empty() || clues.back() != row.clue_id) clues.push_back(row.clue_id);

  std::optional<std::int64_t> answer;
  auto done = run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    for (const auto clue : clues) {
      auto group = clue_group_of(conn, clue);
      if (!group) return std::unexpected(std::move(group.error()));
      // Compares an optional with the id, so a clue that no longer exists is refused too, unlike
      // in check_not_absorbed.
      if (*group != clue) return std::unexpected(text_error(kRegistryStale));
    }
    for (const auto& row : picked) {
      if (!row.reveal_id) continue;
      auto linked = link_exists(conn, row.clue_id, *row.reveal_id);
      if (!linked) return std::unexpected(std::move(linked.error()));
      // One vanished link refuses the whole assignment, because the author chose from an outdated
      // view.
      if (!*linked) return std::unexpected(text_error(kRegistryStale));
    }
    // Placed after the stale checks, so a new reveal is inserted only once they have passed.
    auto target_id = settle_target(conn, target, clues);
    if (!target_id) return std::unexpected(std::move(target_id.error()));
    for (const auto& row : picked) {
      // The link to the target itself is spared; deleting and adding it again would replace its
      // kind and reason. Without a target nothing is equal, so every selected link goes.
      if (!row.reveal_id || row.reveal_id == *target_id) continue;
      if (auto r = delete_registry_link(conn, row.clue_id, *row.reveal_id); !r)
        return std::unexpected(std::move(r.error()));
    }
    // Every selected clue is linked, including those whose row named no reveal.
    if (*target_id) {
      for (const auto clue : clues)
        if (auto r = insert_registry_link(conn, clue, **target_id, "manual", kManualReason); !r)
          return r;
    }
    answer = *target_id;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Empty on success means that there was no target and links were only removed.
  return answer;
}

}  // namespace quillstead::foreshadow
