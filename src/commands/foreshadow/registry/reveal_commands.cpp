/*
 * Renames reveals and marks a passage as the reveal of a set of clues. Both handlers read their
 * arguments, then do their work in one transaction inside a registry edit and answer with its
 * undo; marking also answers the reveal's id. Marking makes its checks on title, passage, clue
 * groups and order before it inserts anything, and then needs its writes in sequence: the anchor,
 * the reveal on it, and the links to that reveal.
 */
#include "commands/foreshadow/registry/reveal_commands.h"

#include <algorithm>
#include <vector>

#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/frame.h"
#include "commands/foreshadow/registry/passage_args.h"
#include "foreshadow/passages.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "text/utf8.h"

namespace quillstead::commands {

namespace {

using foreshadow::text_error;
using lib::CommandContext;
using lib::CommandResult;

CommandResult foreshadow_rename_reveal(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto reveal_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "revealId");
  if (!reveal_id) return lib::fail_text(reveal_id.error());
  auto title = json::required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
      // The trimmed title is the one stored, so a title of nothing but white space counts as
      // missing and is refused before the update.
      const auto trimmed = text::trim_white(*title);
      if (trimmed.empty()) return std::unexpected(text_error(foreshadow::kRevealTitleMissing));
      if (auto w =
              db::execute(conn, "UPDATE foreshadow_registry_reveals SET title = ?1 WHERE id = ?2",
                          trimmed, *reveal_id);
          !w)
        return w;
      // SQLite counts a matched row even when the title it gets is the one it had, so zero means
      // that no reveal has this id, not that the name was unchanged.
      if (conn.changes() == 0) return std::unexpected(text_error(foreshadow::kRegistryStale));
      return {};
    });
  });
  if (!undo) return lib::fail(undo.error());
  return lib::Answer(registry_result_json(*undo));
}

// Finds or makes the reveal on the passage and links the clues to it; the
// reveal's id comes back in `reveal`.
std::expected<void, AppError> mark_reveal(db::Connection& conn,
                                          const foreshadow::SourceInput& passage,
                                          std::string_view title, std::vector<std::int64_t> clues,
                                          std::int64_t& reveal) {
  const auto trimmed = text::trim_white(title);
  if (trimmed.empty()) return std::unexpected(text_error(foreshadow::kRevealTitleMissing));
  std::sort(clues.begin(), clues.end());
  // std::unique drops only neighbouring duplicates, hence the sort before it: 5, 3, 5 becomes 3,
  // 5, and clue 5 is checked and linked once. The list is a copy, so the caller's stays as it was.
  clues.erase(std::unique(clues.begin(), clues.end()), clues.end());
  auto positions = foreshadow::load_chapter_positions(conn, false);
  if (!positions) return std::unexpected(std::move(positions.error()));
  auto cache = foreshadow::new_chapter_cache(conn, std::move(*positions));
  auto checked = foreshadow::check_selected_passage(cache, passage);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Only a group head can be revealed; a clue merged into another counts
  // through its group.
  for (const std::int64_t clue : clues) {
    auto group = foreshadow::clue_group_of(conn, clue);
    if (!group) return std::unexpected(std::move(group.error()));
    // If clue 7 was merged into the group of clue 3, the lookup gives 3, which is not 7, and the
    // request is refused as stale. A clue without a group is refused the same way.
    if (!*group || **group != clue) return std::unexpected(text_error(foreshadow::kRegistryStale));
  }
  const foreshadow::RevealPosition at{checked->chapter_id, checked->start_offset};
  // No anchor changes its place here, so the last argument is empty, unlike when an anchor is
  // repointed.
  if (auto ordered = foreshadow::check_clues_before_reveal(conn, cache, clues, at, std::nullopt);
      !ordered)
    return ordered;
  auto anchor = foreshadow::insert_registry_anchor(conn, *checked);
  if (!anchor) return std::unexpected(std::move(anchor.error()));
  // Marking the same passage again under the same title adds links to the reveal already there,
  // the one with the lowest id if there are several. Another title on that anchor makes a separate
  // reveal. The trimmed title is used for both the search and the insert, so outer spaces do not
  // lead to a second reveal.
  auto found = db::query_int64(conn,
                               "SELECT id FROM foreshadow_registry_reveals WHERE anchor_id = ?1 "
                               "AND title = ?2 ORDER BY id LIMIT 1",
                               *anchor, trimmed);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) {
    reveal = **found;
  } else {
    auto made = foreshadow::insert_registry_reveal(conn, trimmed, "reveal", *anchor);
    if (!made) return std::unexpected(std::move(made.error()));
    reveal = *made;
  }
  // The links come last because they need the reveal's id, found or new. The first link that fails
  // ends the step with its error.
  for (const std::int64_t clue : clues)
    if (auto linked = foreshadow::insert_registry_link(conn, clue, reveal, "manual", ""); !linked)
      return linked;
  return {};
}

CommandResult foreshadow_mark_reveal(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto passage = read_passage_arg(ctx);
  if (!passage) return lib::fail_text(passage.error());
  auto title = json::required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  auto clues = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "clueIds");
  if (!clues) return lib::fail_text(clues.error());
  std::int64_t reveal = 0;
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    // `reveal` is filled in by reference during the transaction and goes into the answer only
    // after the edit has succeeded; until then it may still be 0.
    return foreshadow::run_in_transaction(
        conn, [&] { return mark_reveal(conn, *passage, *title, *clues, reveal); });
  });
  if (!undo) return lib::fail(undo.error());
  return lib::Answer(registry_edit_answer(reveal, *undo));
}

}  // namespace

void register_registry_reveal_commands(lib::CommandTable& table) {
  table.add("foreshadow_rename_reveal", &announcing_foreshadow<&foreshadow_rename_reveal>);
  table.add("foreshadow_mark_reveal", &announcing_foreshadow<&foreshadow_mark_reveal>);
}

}  // namespace quillstead::commands
