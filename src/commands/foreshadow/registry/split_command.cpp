/*
 * Takes one passage back out of a merged clue group. The handler reads the edit arguments and the
 * two ids, then runs split_passage in a transaction inside the registry edit frame, so the deleted
 * membership and the cleared due date belong to one edit. The frame's optional undo token becomes
 * the answer.
 */
#include "commands/foreshadow/registry/split_command.h"

#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/frame.h"
#include "foreshadow/due.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// clue_id is the group's head. If clue 8 brought anchor 40 into group 5, the call with 5 and 40
// finds member 8 and deletes its row for group 5; clue 8 itself is not deleted.
std::expected<void, AppError> split_passage(db::Connection& conn, std::int64_t clue_id,
                                            std::int64_t anchor_id) {
  // Only a passage a member brought: not the head's own, nor one of another group.
  auto member = db::query_int64(conn,
                                "SELECT member_id FROM foreshadow_registry_clue_sources WHERE "
                                "clue_id=?1 AND anchor_id=?2 AND member_id!=clue_id",
                                clue_id, anchor_id);
  if (!member) return std::unexpected(std::move(member.error()));
  // The outer result is a failed query, the inner one a missing row. No match means the page's
  // picture of the group is out of date, and nothing has been written yet.
  if (!*member) return std::unexpected(foreshadow::text_error(foreshadow::kRegistryStale));
  if (auto out = db::execute(conn,
                             "DELETE FROM foreshadow_registry_clue_members WHERE member_id=?1 AND "
                             "group_id=?2",
                             **member, clue_id);
      !out)
    return out;
  // The due date was the group's plan, not the passage's.
  auto cleared = foreshadow::apply_due_date(conn, **member, foreshadow::DueDate{});
  // The membership row is already deleted here, so the error has to reach run_in_transaction and
  // must not be dropped.
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  return {};
}

CommandResult foreshadow_split_passage(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto clue = json::required_arg<std::int64_t>(ctx.args, ctx.name, "clueId");
  if (!clue) return lib::fail_text(clue.error());
  auto anchor = json::required_arg<std::int64_t>(ctx.args, ctx.name, "anchorId");
  if (!anchor) return lib::fail_text(anchor.error());
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::run_in_transaction(conn,
                                          [&] { return split_passage(conn, *clue, *anchor); });
  });
  if (!undo) return lib::fail(undo.error());
  return lib::Answer(registry_result_json(*undo));
}

}  // namespace

void register_registry_split_command(lib::CommandTable& table) {
  table.add("foreshadow_split_passage", &announcing_foreshadow<&foreshadow_split_passage>);
}

}  // namespace quillstead::commands
