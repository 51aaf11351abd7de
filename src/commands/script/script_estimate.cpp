/*
 * Prices a conversion target and, unless only a preview is asked for, issues the ticket that later
 * commands present. The command reads its arguments and the preferred provider first, then does
 * the rest under the book check: refuse a closing or busy book, open the novel, prepare the jobs,
 * price them, store the ticket. The book check and the opening of the novel are shared with other
 * screenplay commands.
 */
#include "commands/script/script_estimate.h"

#include "convert/run_state.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "llm/chat.h"
#include "prefs/ai_provider.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/connection.h"
#include "work/draft_companion.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kNovelMissing = "找不到小说稿文件";

// A preview's ticket goes out as 0, which is never the id of an issued ticket, so the page can
// tell the two apart.
json::OrderedJson estimate_json(const ConversionEstimate& estimate) {
  json::OrderedJson out = json::OrderedJson::object();
  out["ticket"] = estimate.ticket;
  out["provider"] = std::string(ai::llm::display_name(estimate.provider));
  out["characters"] = estimate.cost.characters;
  out["requests"] = estimate.cost.requests;
  out["minFen"] = estimate.cost.min_fen;
  out["maxFen"] = estimate.cost.max_fen;
  return out;
}

CommandResult script_estimate(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto target = lib::read_record_arg(ctx, "target", screenplay::read_target);
  if (!target) return lib::fail_text(target.error());
  // Left out, this counts as false further down, so a plain call issues a ticket.
  auto preview = json::optional_arg<bool>(ctx.args, ctx.name, "previewOnly");
  if (!preview) return lib::fail_text(preview.error());
  // Read before the book lock: the settings file is not the book's.
  const auto provider =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder);
  auto& state = ctx.shell.state<session::AppState>();
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // The time comes from the steady clock, so a change of the system's wall clock does not alter
    // a ticket's age.
    auto estimate = estimate_script_target(book, args->active_draft, *target, provider,
                                           preview->value_or(false), state.steady_clock.now());
    if (!estimate) return lib::fail(estimate.error());
    return estimate_json(*estimate);
  });
}

}  // namespace

// Changes nothing and takes no lock itself; it reads the book's state, so the caller must hold the
// book lock for the answer to stay true. A closing book is answered as changed, a running
// generation with a text that tells the author to wait or cancel.
std::expected<void, AppError> check_script_book(const work::OpenBook& book) {
  if (book.script_closing) return std::unexpected(AppError::book_changed());
  if (convert::run_active(book))
    return std::unexpected(AppError::script("还有剧本正在生成，请等它结束或先取消"));
  return {};
}

std::expected<db::Connection, AppError> open_novel_file(const work::OpenBook& book,
                                                        std::string_view missing) {
  auto novel = work::open_work_readonly(book.path);
  // The cause is dropped on purpose of the signature: whatever goes wrong in this function, the
  // caller gets its own text back.
  if (!novel) return std::unexpected(AppError::script(std::string(missing)));
  auto primary = work::primary_draft_id(*novel);
  // The later queries name the novel as draft 1 outright, so a file with another main draft would
  // yield the wrong chapters or none.
  if (!primary || *primary != 1) return std::unexpected(AppError::script(std::string(missing)));
  return std::move(*novel);
}

std::expected<ConversionEstimate, AppError> estimate_script_target(
    work::OpenBook& book, std::int64_t draft_id, const screenplay::Target& target,
    ai::llm::Service provider, bool preview_only, work::TicketClock::time_point now) {
  if (auto ready = check_script_book(book); !ready) return std::unexpected(ready.error());
  auto novel = open_novel_file(book, kNovelMissing);
  if (!novel) return std::unexpected(std::move(novel.error()));
  // The screenplay side is read from the open book's connection, the novel from the separate
  // read-only one.
  auto prepared = prepare_conversion(book.conn, *novel, draft_id, target);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  ConversionEstimate out;
  out.provider = provider;
  out.cost = estimate_conversion(prepared->jobs, target, ai::llm::prices_of(provider));
  // The ticket is issued last, from the same prepared jobs, target and provider that were just
  // priced; that is why an earlier failure leaves the store as it was.
  if (!preview_only)
    out.ticket = issue_conversion_ticket(conversion_tickets(book), draft_id, provider, target,
                                         *prepared, now);
  return out;
}

void register_script_estimate_command(lib::CommandTable& table) {
  table.add("script_estimate", script_estimate);
}

}  // namespace quillstead::commands
