/*
 * Reads the arguments of the architect command, hands them to the run and writes the resulting
 * proposal as the answer. The arguments are read before the run is called, so a missing or
 * malformed one ends the command without starting any work.
 */
#include "commands/script/script_architect.h"

#include <cstdint>

#include "commands/script/architect_run.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult script_architect(CommandContext& ctx) {
  auto book = session::read_book_args(ctx);
  if (!book) return lib::fail_text(book.error());
  auto input = lib::read_record_arg(ctx, "input", screenplay::read_conversion_request);
  if (!input) return lib::fail_text(input.error());
  auto ticket = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "ticket");
  if (!ticket) return lib::fail_text(ticket.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());

  // No book lock is taken in this function; the run gets the shell and the book path to reach the
  // book itself.
  auto proposal = run_script_architect(ctx.shell, book->book_path, book->active_draft, *input,
                                       *ticket, *permit);
  // Argument errors above go out as text, a failed run as its own error.
  if (!proposal) return lib::fail(proposal.error());
  auto out = lib::answer_writer();
  screenplay::write_proposal(out, *proposal);
  return lib::Answer(std::move(out).finish());
}

}  // namespace

void register_script_architect_command(lib::CommandTable& table) {
  table.add("script_architect", script_architect);
}

}  // namespace quillstead::commands
