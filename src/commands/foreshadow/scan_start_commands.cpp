/*
 * Prices a foreshadow scan over picked chapters and starts it, as two commands called in that
 * order. foreshadow_estimate loads the chapters, remembers the estimate on the open book and
 * returns its fingerprint. foreshadow_start loads them again, has the fingerprint checked against
 * the remembered estimate and redeems an AI permit before launching the job. Both reach the book
 * through scan_book under the slot's mutex, and leave pricing or spawning until it is released.
 */
#include "commands/foreshadow/scan_start_commands.h"

#include <mutex>
#include <string>
#include <vector>

#include "ai_run/prepare.h"
#include "foreshadow_scan/estimate.h"
#include "json/args.h"
#include "prefs/ai_provider.h"
#include "session/ai_metering.h"
#include "session/book_access.h"
#include "session/foreshadow_scan_spawn.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
namespace scan = ai::foreshadow;

struct ScanArgs {
  session::BookArgs book;
  std::vector<std::int64_t> chapter_ids;
};

std::expected<ScanArgs, std::string> read_scan_args(const CommandContext& ctx) {
  auto book = session::read_book_args(ctx);
  if (!book) return std::unexpected(std::move(book.error()));
  auto ids = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!ids) return std::unexpected(std::move(ids.error()));
  return ScanArgs{std::move(*book), std::move(*ids)};
}

// Under the book lock: the open book the page names, on the novel draft,
// not being stopped.
std::expected<std::pair<work::OpenBook*, db::Connection*>, AppError> scan_book(
    session::AppState& state, const session::BookArgs& args) {
  auto book = session::checked_book(state, args.book_path, args.active_draft);
  if (!book) return std::unexpected(std::move(book.error()));
  auto conn = work::main_file_connection(**book);
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (auto novel = ai::run::check_novel_draft(**conn); !novel)
    return std::unexpected(std::move(novel.error()));
  if ((*book)->session.closing) return std::unexpected(AppError::book_changed());
  // Both pointers are borrowed from the open book, so the caller must keep holding the lock for as
  // long as it uses them.
  return std::pair{*book, *conn};
}

CommandResult foreshadow_estimate(CommandContext& ctx) {
  auto args = read_scan_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto preview = json::optional_arg<bool>(ctx.args, ctx.name, "previewOnly");
  if (!preview) return lib::fail_text(preview.error());

  // Read once and before the lock, so the remembered estimate and the price below are for the same
  // provider.
  const ai::llm::Service provider =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder);
  auto& state = ctx.shell.state<session::AppState>();
  scan::PickedChapters run;
  std::string token;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = scan_book(state, args->book);
    if (!book) return lib::fail(book.error());
    auto loaded = scan::load_scan_run(*book->second, args->chapter_ids);
    if (!loaded) return lib::fail(loaded.error());
    if (!*loaded) return lib::fail(AppError::ai(std::string(scan::kScanNotARun)));
    // Moved out of the locked block so that the pricing below can work on the chapters without
    // touching the book.
    run = std::move(**loaded);
    // A preview only asks for the price: it leaves the estimate remembered on the book alone, and
    // token stays empty in the answer.
    if (!preview->value_or(false))
      token = scan::remember_scan_estimate(book->first->scan, run, std::nullopt, provider);
  }
  // Cutting the text for the price needs no lock.
  const scan::ScanCost cost =
      scan::estimate_foreshadow_scan(run.chapters, scan::scan_prices(provider));
  json::OrderedJson out = json::OrderedJson::object();
  out["provider"] = std::string(ai::llm::display_name(provider));
  out["chars"] = cost.chars;
  out["minFen"] = cost.min_fen;
  out["maxFen"] = cost.max_fen;
  out["fingerprint"] = token;
  return out;
}

CommandResult foreshadow_start(CommandContext& ctx) {
  auto args = read_scan_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto fingerprint = json::required_arg<std::string>(ctx.args, ctx.name, "fingerprint");
  if (!fingerprint) return lib::fail_text(fingerprint.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());

  // The settings and the key store are read before any lock.
  const session::AiAccessNow now = session::read_ai_access_now(ctx.shell);
  auto& state = ctx.shell.state<session::AppState>();
  scan::ScanLaunch launch;
  work::BookToken token;
  scan::PickedChapters run;
  ai::llm::SharedProvider client;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = scan_book(state, args->book);
    if (!book) return lib::fail(book.error());
    work::OpenBook& open = *book->first;
    // Tested under the same lock as launch_scan_job below, so two starts at once can't both find
    // the book without a job.
    if (open.scan.job) return lib::fail(AppError::ai(std::string(scan::kScanRunning)));
    if (!now.ai_enabled) return lib::fail(AppError::ai(std::string(scan::kScanAiOff)));
    auto loaded = scan::load_scan_run(*book->second, args->chapter_ids);
    if (!loaded) return lib::fail(loaded.error());
    // The estimate command reports this same empty result as not being a run. Here it counts as a
    // stale estimate, since the fingerprint should come from chapters that did form one.
    if (!*loaded) return lib::fail(AppError::ai(std::string(scan::kScanEstimateStale)));
    run = std::move(**loaded);
    // Compares against the chapters just loaded and the provider chosen now, not against what the
    // page saw when it asked for the price.
    if (auto checked =
            scan::check_scan_estimate(open.scan.scan_estimate, run, *fingerprint, now.chosen);
        !checked)
      return lib::fail(checked.error());
    if (!scan::run_has_text(run)) return lib::fail(AppError::ai(std::string(scan::kScanNoText)));
    // The last check on purpose of order: a start refused for any reason above returns before the
    // permit is redeemed.
    auto verified = session::redeem_ai_permit(state, *permit, open, now.access);
    if (!verified) return lib::fail(scan::scan_permit_refused());
    client = session::new_metered_client(ctx.shell, std::move(*verified));
    token = open.token;
    // Comes after every check in this block, so a refused start leaves no job behind on the book.
    launch = scan::launch_scan_job(open.scan, std::nullopt);
  }
  // With the lock released the slot may change, so the task gets the book's path and a copy of its
  // token instead of a pointer to the open book.
  session::spawn_scan_task(ctx.shell, args->book.book_path, std::move(token), std::move(launch.job),
                           std::move(launch.previous), std::move(run), std::move(client));
  return json::OrderedJson();
}

}  // namespace

void register_foreshadow_scan_start_commands(lib::CommandTable& table) {
  table.add("foreshadow_estimate", foreshadow_estimate);
  table.add("foreshadow_start", foreshadow_start);
}

}  // namespace quillstead::commands
