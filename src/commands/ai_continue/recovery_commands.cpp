/*
 * Reads, removes and cleans up the saved recovery of a chapter's continuation. The commands share
 * the book's issued record: a read enters what it hands out there, and the replay strip later gets
 * that record together with the candidate sent back. So a change to what the read issues also
 * affects the strip.
 */
#include "commands/ai_continue/recovery_commands.h"

#include <string>

#include "context/recovery_writer.h"
#include "continuation/replay_journal.h"
#include "continuation/replay_strip.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {
namespace {

using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

CommandResult ai_continue_recovery_read(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    auto recovery = context::read_continue_recovery(book.conn, args->chapter);
    if (!recovery) return lib::fail(recovery.error());
    // Two layers again: a failed read is an error, while a chapter with no recovery is a normal
    // answer of null and issues nothing.
    if (!*recovery) return lib::OrderedJson(nullptr);
    // Entered before the answer leaves, so the record is in place by the time the caller can send
    // the candidate back.
    continuation::issue_replay(book.issued, args->chapter, **recovery);
    return context::recovery_json(**recovery);
  });
}

CommandResult ai_continue_recovery_remove(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request) return lib::fail_text(request.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    // The request id goes along with the chapter, so the removal is tied to one run and not just
    // to the chapter.
    if (auto gone = context::delete_continue_recovery(book.conn, args->chapter, *request); !gone)
      return lib::fail(gone.error());
    return lib::OrderedJson(nullptr);
  });
}

CommandResult ai_continue_strip_replay(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // The candidate is a full recovery record from the caller, in the same form that the read
  // command answers with.
  auto candidate = lib::read_record_arg(ctx, "candidate", context::read_recovery);
  if (!candidate) return lib::fail_text(candidate.error());
  const auto& clock = ctx.shell.state<session::AppState>().wall_clock;
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    // The answer is the stripped record, not the candidate, so the caller should go on with what
    // comes back.
    auto stripped =
        continuation::strip_replay(book.conn, book.issued, args->chapter, *candidate, clock);
    if (!stripped) return lib::fail(stripped.error());
    return context::recovery_json(*stripped);
  });
}

}  // namespace

void register_recovery_commands(lib::CommandTable& table) {
  table.add("ai_continue_recovery_read", &ai_continue_recovery_read);
  table.add("ai_continue_recovery_remove", &ai_continue_recovery_remove);
  table.add("ai_continue_strip_replay", &ai_continue_strip_replay);
}

}  // namespace quillstead::commands
