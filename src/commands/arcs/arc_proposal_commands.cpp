/*
 * Shows the arc proposals in groups, applies the author's decision on some of them and opens
 * decided ones again. The handlers read their id lists first, then hand them with the book file's
 * connection to the arcs code and turn its result into the answer.
 */
#include "commands/arcs/arc_proposal_commands.h"

#include <vector>

#include "arcs/proposals.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;
using session::on_book_file;
using session::read_book_args;

using Ids = std::vector<std::int64_t>;

CommandResult arc_proposals(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_book_file(ctx, *args, [](db::Connection& conn) -> CommandResult {
    auto groups = arcs::build_arc_proposal_view(conn);
    if (!groups) return lib::fail(std::move(groups.error()));
    return arcs::arc_proposal_groups_json(*groups);
  });
}

// Accepted and rejected ids go down in one call, so one request carries a whole decision. Both
// lists are required: a decision that only accepts still sends "reject", as an empty list.
CommandResult decide_arc_proposals(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto accept = required_arg<Ids>(ctx.args, ctx.name, "accept");
  if (!accept) return lib::fail_text(accept.error());
  auto reject = required_arg<Ids>(ctx.args, ctx.name, "reject");
  if (!reject) return lib::fail_text(reject.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    auto moved = arcs::decide_arc_proposals(conn, *accept, *reject);
    if (!moved) return lib::fail(std::move(moved.error()));
    // The same JSON form that set_chapter_arcs answers with, so the page can treat both results
    // alike.
    return arcs::arc_changes_json(*moved);
  });
}

CommandResult reopen_arc_proposals(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = required_arg<Ids>(ctx.args, ctx.name, "ids");
  if (!ids) return lib::fail_text(ids.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    // Success carries no data: the page gets null and has to ask arc_proposals for the new groups.
    auto reopened = arcs::reopen_arc_proposals(conn, *ids);
    if (!reopened) return lib::fail(std::move(reopened.error()));
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

void register_arc_proposal_commands(lib::CommandTable& table) {
  table.add("arc_proposals", arc_proposals);
  table.add("decide_arc_proposals", decide_arc_proposals);
  table.add("reopen_arc_proposals", reopen_arc_proposals);
}

}  // namespace quillstead::commands
