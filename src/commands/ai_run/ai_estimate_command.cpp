/*
 * Estimates an analysis run, with the foreshadow scan as an optional second part. Without the
 * scan, the plan is made and answered under the book lock. With it, chapters and plan are read in
 * one transaction and carried out of the locked scope in a ForeshadowPart, and the scan is priced
 * after the lock is released. Unless the call is a preview, the estimate is also remembered in the
 * book's scan state, and its token goes out as the fingerprint that ai_start takes back.
 */
#include "commands/ai_run/ai_estimate_command.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ai_run/plan.h"
#include "foreshadow_scan/estimate.h"
#include "json/args.h"
#include "prefs/ai_provider.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

namespace scan = ai::foreshadow;

constexpr std::string_view kForeshadowNotARun = "伏笔扫描需要按目录选择连续的章节";

// Carries what the pricing needs out of the locked scope, so that neither the book nor its
// connection is used afterwards.
struct ForeshadowPart {
  ai::run::AiEstimate plan;
  scan::PickedChapters run;
  std::string token;  // empty for a preview
};

// The plan and the scan's chapters read in one frame, so both see the same
// book; the preparation may mend a baseline, hence the write lock.
std::expected<ForeshadowPart, AppError> estimate_foreshadow_part(
    ai::llm::Service provider, work::OpenBook& book, db::Connection& conn, ai::run::AiRunMode mode,
    const std::optional<std::vector<std::int64_t>>& ids, const ai::run::ModuleChoice& modules,
    bool preview) {
  // A book that is closing is refused before a transaction is opened on its connection.
  if (book.session.closing) return std::unexpected(AppError::book_changed());
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto run = scan::foreshadow_scan_chapters(conn, ids);
  if (!run) return std::unexpected(std::move(run.error()));
  // An empty inner optional is not a failed read but a choice the scan cannot take, so it gets the
  // message about consecutive chapters.
  if (!*run) return std::unexpected(AppError::ai(std::string(kForeshadowNotARun)));
  auto plan = ai::run::plan_ai_run(provider, conn, mode, ids, modules);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  ForeshadowPart part{std::move(*plan), std::move(**run), {}};
  // Remembered only after the commit, so a failed one leaves no estimate behind. The options must
  // be built just as ai_start builds them, with `!ids` true when no chapters were listed, because
  // the start is held against them.
  if (!preview)
    part.token = scan::remember_scan_estimate(
        book.scan, part.run, ai::run::scan_run_options(mode, !ids, modules), provider);
  return part;
}

ai::run::ForeshadowEstimate foreshadow_estimate_of(ai::llm::Service provider,
                                                   const ForeshadowPart& part) {
  const scan::ScanCost cost =
      scan::estimate_foreshadow_scan(part.run.chapters, scan::scan_prices(provider));
  ai::run::ForeshadowEstimate out;
  out.provider = std::string(ai::llm::display_name(provider));
  out.chars = cost.chars;
  out.min_fen = cost.min_fen;
  out.max_fen = cost.max_fen;
  // Empty for a preview, which therefore gives the caller nothing to start a scan with.
  out.fingerprint = part.token;
  for (const auto& chapter : part.run.chapters) out.chapter_ids.push_back(chapter.id);
  // front() and back() need at least one chapter. Chapters 4, 5 and 6 give the titles of 4 and 6;
  // a single chapter gives its title twice.
  if (!part.run.chapters.empty()) {
    out.first_title = part.run.chapters.front().title;
    out.last_title = part.run.chapters.back().title;
  }
  return out;
}

CommandResult ai_estimate(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto mode = json::optional_arg<std::string>(ctx.args, ctx.name, "mode");
  if (!mode) return lib::fail_text(mode.error());
  auto ids = json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!ids) return lib::fail_text(ids.error());
  auto modules = read_modules_arg(ctx.args, ctx.name);
  if (!modules) return lib::fail_text(modules.error());
  auto foreshadow = json::optional_arg<bool>(ctx.args, ctx.name, "foreshadow");
  if (!foreshadow) return lib::fail_text(foreshadow.error());
  auto preview = json::optional_arg<bool>(ctx.args, ctx.name, "previewOnly");
  if (!preview) return lib::fail_text(preview.error());

  const ai::run::AiRunMode run_mode = ai::run::decode_run_mode(*mode);
  // Read before the book lock: the settings file is not the book's.
  const ai::llm::Service provider =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder);

  auto& state = ctx.shell.state<session::AppState>();
  // Declared outside the braces so that the part outlives the lock.
  std::optional<ForeshadowPart> part;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    auto main = work::main_file_connection(**book);
    if (!main) return lib::fail(main.error());
    if (auto novel = ai::run::check_novel_draft(**main); !novel) return lib::fail(novel.error());
    // The plain estimate returns from inside the locked scope, so the code after the braces runs
    // only with `part` filled.
    if (!foreshadow->value_or(false)) {
      auto estimate = ai::run::plan_ai_run(provider, **main, run_mode, *ids, *modules);
      if (!estimate) return lib::fail(estimate.error());
      return ai::run::estimate_json(*estimate);
    }
    auto planned = estimate_foreshadow_part(provider, **book, **main, run_mode, *ids, *modules,
                                            preview->value_or(false));
    if (!planned) return lib::fail(planned.error());
    part = std::move(*planned);
  }
  // Cutting the scan's text for its price needs no lock.
  ai::run::add_foreshadow_part(part->plan, foreshadow_estimate_of(provider, *part));
  return ai::run::estimate_json(part->plan);
}

}  // namespace

// Shared with ai_start, so an estimate and the start that follows it read `modules` by one rule.
std::expected<ai::run::ModuleChoice, std::string> read_modules_arg(const json::Json& args,
                                                                   std::string_view command) {
  return json::optional_arg<std::vector<ai::run::AiModule>>(args, command, "modules");
}

void register_ai_estimate_command(lib::CommandTable& table) {
  table.add("ai_estimate", ai_estimate);
}

}  // namespace quillstead::commands
