#include "commands/ai_run/ai_run_commands.h"

#include <utility>

#include "ai_run/registry.h"
#include "ai_run/status.h"
#include "candidates/candidates.h"
#include "prefs/ai_provider.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The registry is read before the book lock is taken, so the running state
// and the counts come from two moments; the counts are taken under the book
// lock, which a run never holds across a model call.
CommandResult ai_status(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  const bool openai =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder) ==
      ai::llm::Service::OpenAi;
  auto& state = ctx.shell.state<session::AppState>();
  const auto snapshot = ai::run::ai_run_snapshot(state.running_job, args->book_path);
  return session::on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    const bool running = snapshot.running.has_value();
    const bool blocked =
        !running && ai::run::ai_run_blocks_review(state.running_job, args->book_path);
    auto counts = ai::run::status_counts(conn, running, blocked);
    if (!counts) return lib::fail(counts.error());
    return ai::run::status_reply_json(openai ? "OpenAI" : "DeepSeek", snapshot, *counts);
  });
}

// Raises the flag of the book's run; the run records its own end. The
// foreshadow scan the run started is stopped with it, also once the run
// itself has ended: the scan carries the run's id.
CommandResult ai_cancel(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto& registry = ctx.shell.state<session::AppState>().running_job;
    const auto snapshot = ai::run::ai_run_snapshot(registry, args->book_path);
    ai::run::cancel_book_run(registry, args->book_path);
    std::optional<std::uint64_t> run_id;
    if (snapshot.running)
      run_id = snapshot.running->run_id;
    else if (snapshot.last)
      run_id = snapshot.last->run_id;
    if (run_id && book.scan.job && book.scan.job->run_id() == run_id) {
      std::exchange(book.scan.job, nullptr)->cancel();
      book.scan.last_error.reset();
    }
    auto& relation = book.relation_scan;
    if (run_id && relation.linked_run == run_id) work::cancel_relation_scan(relation);
    return json::OrderedJson();
  });
}

CommandResult ai_candidates(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto& registry = ctx.shell.state<session::AppState>().running_job;
  return session::on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    const bool blocked = ai::run::ai_run_blocks_review(registry, args->book_path);
    if (auto r = ai::run::refresh_changes_unless_blocked(conn, blocked); !r)
      return lib::fail(r.error());
    auto list = ai::list_pending_candidates(conn);
    if (!list) return lib::fail(list.error());
    auto out = json::OrderedJson::array();
    for (const auto& c : *list) out.push_back(ai::pending_candidate_json(c));
    return out;
  });
}

}  // namespace

void register_ai_run_commands(lib::CommandTable& table) {
  table.add("ai_status", ai_status);
  table.add("ai_cancel", ai_cancel);
  table.add("ai_candidates", ai_candidates);
}

}  // namespace quillstead::commands
