/*
 * Turns a selected passage into a registry clue and answers the clue's id together with the edit's
 * undo. The handler reads its arguments first, so a refused one ends the call before the edit
 * starts. The edit then works in one transaction: the passage is checked against the chapters, the
 * checked passage gives an anchor, and the anchor gives the clue.
 */
#include "commands/foreshadow/registry/register_clue_command.h"

#include <utility>

#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/frame.h"
#include "commands/foreshadow/registry/passage_args.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"

namespace quillstead::commands {

std::expected<std::int64_t, AppError> register_passage_as_clue(
    db::Connection& conn, const foreshadow::SourceInput& passage) {
  std::int64_t clue = 0;
  auto done = foreshadow::run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    auto positions = foreshadow::load_chapter_positions(conn, false);
    if (!positions) return std::unexpected(std::move(positions.error()));
    auto cache = foreshadow::new_chapter_cache(conn, std::move(*positions));
    auto checked = foreshadow::check_selected_passage(cache, passage);
    if (!checked) return std::unexpected(std::move(checked.error()));
    auto anchor = foreshadow::insert_registry_anchor(conn, *checked);
    if (!anchor) return std::unexpected(std::move(anchor.error()));
    auto held = foreshadow::insert_registry_clue(conn, *anchor);
    if (!held) return std::unexpected(std::move(held.error()));
    // The transaction's step returns no value, so the id leaves through the captured variable. It
    // can be the id of a group that already held the anchor, so it does not prove that a row was
    // added.
    clue = *held;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return clue;
}

namespace {

lib::CommandResult register_clue(lib::CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto passage = read_passage_arg(ctx);
  if (!passage) return lib::fail_text(passage.error());
  auto edit = run_registry_step(
      ctx, *args, [&](db::Connection& conn) { return register_passage_as_clue(conn, *passage); });
  if (!edit) return lib::fail(edit.error());
  return registry_edit_answer(edit->result, edit->undo);
}

}  // namespace

void register_register_clue_command(lib::CommandTable& table) {
  table.add("foreshadow_register_clue", &announcing_foreshadow<&register_clue>);
}

}  // namespace quillstead::commands
