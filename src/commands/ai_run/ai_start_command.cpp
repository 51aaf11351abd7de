/*
 * Starts an analysis run and, when the caller brings a fingerprint or a ticket, the foreshadow or
 * relation scan with it. Access and model are resolved without the book lock; under it, the
 * ticket, the plan and the busy state are checked before the permit is redeemed and the jobs are
 * registered. Locals filled in that scope feed the tasks, which are spawned after it ends. Run and
 * scans share one metered client, and the scans are linked to the run's id so that ai_cancel can
 * stop them too.
 */
#include "commands/ai_run/ai_start_command.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai_run/driver.h"
#include "ai_run/plan.h"
#include "commands/ai_run/ai_estimate_command.h"
#include "foreshadow_scan/estimate.h"
#include "json/args.h"
#include "relation_scan/scan_start.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "session/foreshadow_scan_spawn.h"
#include "session/relation_scan_spawn.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kAiOff = "AI 整理设定已在设置里关掉了，打开后才能用";
constexpr std::string_view kNothingToDo = "所选项目没有需要整理的正文或资料";
constexpr std::string_view kBookBusy = "请等当前的 AI 整理结束，再开始新的整理";
constexpr std::string_view kRelationsNeedEstimate = "人物关系需要重新估算并确认是否发送";

// Absent values carry meaning: no chapter_ids is a start that lists no chapters, and no modules is
// every module. The fingerprint and the ticket also act as switches, since a scan is considered
// only when its own one is present.
struct StartArgs {
  session::BookArgs book;
  ai::run::AiRunMode mode = ai::run::AiRunMode::New;
  std::optional<std::uint64_t> permit;
  std::optional<std::vector<std::int64_t>> chapter_ids;
  bool local_only = false;
  ai::run::ModuleChoice modules;
  bool allow_mood_refresh = true;
  std::optional<std::string> foreshadow_fingerprint;
  std::optional<std::string> relation_ticket;
};

// Stops at the first argument that does not parse. The error is plain text, which ai_start answers
// through fail_text, unlike the AppError of later steps.
std::expected<StartArgs, std::string> read_start_args(const CommandContext& ctx) {
  StartArgs out;
  auto book = session::read_book_args(ctx);
  if (!book) return std::unexpected(book.error());
  out.book = std::move(*book);
  auto mode = json::optional_arg<std::string>(ctx.args, ctx.name, "mode");
  if (!mode) return std::unexpected(mode.error());
  out.mode = ai::run::decode_run_mode(*mode);
  auto permit = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return std::unexpected(permit.error());
  out.permit = *permit;
  auto ids = json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!ids) return std::unexpected(ids.error());
  out.chapter_ids = std::move(*ids);
  auto local = json::optional_arg<bool>(ctx.args, ctx.name, "localOnly");
  if (!local) return std::unexpected(local.error());
  out.local_only = local->value_or(false);
  auto modules = read_modules_arg(ctx.args, ctx.name);
  if (!modules) return std::unexpected(modules.error());
  out.modules = std::move(*modules);
  auto refresh = json::optional_arg<bool>(ctx.args, ctx.name, "allowMoodRefresh");
  if (!refresh) return std::unexpected(refresh.error());
  // Absent means allowed here, while an absent localOnly above means false.
  out.allow_mood_refresh = refresh->value_or(true);
  auto fingerprint = json::optional_arg<std::string>(ctx.args, ctx.name, "foreshadowFingerprint");
  if (!fingerprint) return std::unexpected(fingerprint.error());
  out.foreshadow_fingerprint = std::move(*fingerprint);
  auto ticket = json::optional_arg<std::string>(ctx.args, ctx.name, "relationTicket");
  if (!ticket) return std::unexpected(ticket.error());
  out.relation_ticket = std::move(*ticket);
  return out;
}

namespace scan = ai::foreshadow;

struct PreparedStart {
  ai::run::PreparedRun plan;
  std::optional<scan::PickedChapters> scan;  // only when the scan has text to read
};

// The run's plan and the foreshadow chapters read in one frame, held against
// the estimate stored with the run's options.
std::expected<PreparedStart, AppError> prepare_foreshadow_run(ai::llm::Service provider,
                                                              work::OpenBook& book,
                                                              db::Connection& conn,
                                                              const StartArgs& args) {
  // Checked under the caller's book lock, before a transaction is opened on a book that is going
  // away.
  if (book.session.closing) return std::unexpected(AppError::book_changed());
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto run = scan::foreshadow_scan_chapters(conn, args.chapter_ids);
  if (!run) return std::unexpected(std::move(run.error()));
  // ai_estimate gives no fingerprint for chapters the scan cannot take, so arriving here with such
  // a choice is answered as a stale estimate.
  if (!*run) return std::unexpected(AppError::ai(std::string(scan::kScanEstimateStale)));
  // Has to mirror the call in estimate_foreshadow_part. A start that lists no chapters passes true
  // as the second argument in both places; building it differently here would compare unlike
  // options.
  const auto options = ai::run::scan_run_options(args.mode, !args.chapter_ids, args.modules);
  // Dereferences the fingerprint, so this function may be called only when one is present, as
  // ai_start makes sure.
  if (auto held = scan::check_organise_estimate(book.scan, **run, *args.foreshadow_fingerprint,
                                                options, provider);
      !held)
    return std::unexpected(std::move(held.error()));
  const bool scan_work = scan::run_has_text(**run);
  auto prepared =
      ai::run::prepare_run_for_selection(conn, args.mode, args.chapter_ids, args.modules);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // Refused only when both sides are empty: a run with nothing to do still passes if the scan has
  // text, and the scan then starts alone.
  if (!prepared->has_run_work() && !scan_work)
    return std::unexpected(AppError::ai(std::string(kNothingToDo)));
  // The last argument tells the check that there is work beside the run. For a plain start,
  // ai_start passes the presence of the relation ticket in its place.
  auto plan = ai::run::check_run_plan(std::move(*prepared), args.chapter_ids, args.local_only,
                                      args.modules, args.allow_mood_refresh, scan_work);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  PreparedStart out{std::move(*plan), std::nullopt};
  // Moved out only now, because the estimate check and run_has_text above still read it. Without
  // text the field stays empty and ai_start launches no foreshadow scan.
  if (scan_work) out.scan = std::move(**run);
  return out;
}

// What is started once the book lock is let go.
struct ScanStart {
  scan::ScanLaunch launch;
  scan::PickedChapters run;
};

CommandResult ai_start(CommandContext& ctx) {
  auto args = read_start_args(ctx);
  if (!args) return lib::fail_text(args.error());

  // The credential store may block: the access is resolved before any lock.
  const session::AiAccessNow now = session::read_ai_access_now(ctx.shell);
  if (!now.ai_enabled) return lib::fail(AppError::ai(std::string(kAiOff)));
  // Chosen before the lock and only for a start with a ticket. The dereference in the ticket check
  // below relies on that same condition.
  std::optional<work::ScanModelChoice> relation_choice;
  if (args->relation_ticket) relation_choice = session::choose_scan_model(ctx.shell);

  auto& state = ctx.shell.state<session::AppState>();
  // These locals are filled under the book lock and used after it, so they have to be declared
  // outside the braces.
  std::optional<ai::run::RunTask> task;
  std::optional<ScanStart> scan_start;
  ai::llm::SharedProvider client;
  work::BookToken book_token;
  std::optional<ai::relations::ScanBegin> relation_begun;
  std::int64_t draft_id = 1;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book.book_path, args->book.active_draft);
    if (!book) return lib::fail(book.error());
    work::OpenBook& open = **book;
    auto conn = work::main_file_connection(open);
    if (!conn) return lib::fail(conn.error());
    if (auto novel = ai::run::check_novel_draft(**conn); !novel) return lib::fail(novel.error());

    // The relation scan the run carries must be the one estimated for the
    // same chapter choice, still holding, with chapters to read.
    if (args->relation_ticket) {
      const auto stale = [] {
        return lib::fail(AppError::ai(std::string(ai::relations::kScanTicketStale)));
      };
      auto& slot = open.relation_scan;
      // Only a held ticket with another chapter choice is refused here. When none is held,
      // check_relation_scan_ticket settles the answer.
      if (const auto* held = slot.tickets.newest();
          held && held->record.chapter_ids != args->chapter_ids)
        return stale();
      auto targets = ai::relations::check_relation_scan_ticket(
          slot, **conn, *args->relation_ticket, *relation_choice, state.steady_clock.now());
      if (!targets) return lib::fail(targets.error());
      // A ticket that still holds but leaves no chapter to read is answered as stale, so no empty
      // relation scan is begun.
      if (*targets == 0) return stale();
      // A relation scan always sends: a local-only estimate never priced it.
      if (args->local_only) return lib::fail(AppError::ai(std::string(kRelationsNeedEstimate)));
    }

    std::optional<ai::run::PreparedRun> plan;
    std::optional<scan::PickedChapters> scan_run;
    if (args->foreshadow_fingerprint) {
      auto prepared = prepare_foreshadow_run(now.chosen, open, **conn, *args);
      if (!prepared) return lib::fail(prepared.error());
      plan = std::move(prepared->plan);
      scan_run = std::move(prepared->scan);
    } else {
      auto prepared =
          ai::run::prepare_run_for_selection(**conn, args->mode, args->chapter_ids, args->modules);
      if (!prepared) return lib::fail(prepared.error());
      auto checked = ai::run::check_run_plan(
          std::move(*prepared), args->chapter_ids, args->local_only, args->modules,
          args->allow_mood_refresh, args->relation_ticket.has_value());
      if (!checked) return lib::fail(checked.error());
      plan = std::move(*checked);
    }
    // Taken while the plan is still in place, since it is moved into the task further down.
    const bool run_work = plan->has_run_work();

    // Refused before the permit is spent, so the author can start again
    // once the run ends. A narrower start is refused even while a cancelled
    // run ends; a whole-book one then gets the registry's text below.
    const bool narrowed = args->chapter_ids || args->modules || args->foreshadow_fingerprint;
    // A start without run work skips this test, so its scans may begin while a run is under way.
    if (run_work &&
        (narrowed
             ? ai::run::ai_run_snapshot(state.running_job, args->book.book_path).running.has_value()
             : ai::run::book_run_works(state.running_job, args->book.book_path)))
      return lib::fail(AppError::ai(std::string(kBookBusy)));
    if (scan_run) {
      if (open.session.closing) return lib::fail(AppError::book_changed());
      // One foreshadow job per book: a job still held in the slot refuses the start, and it does
      // so before the permit is spent.
      if (open.scan.job) return lib::fail(AppError::ai(std::string(scan::kScanRunning)));
    }

    // No permit has id 0: an absent one is refused as an unknown one is.
    auto verified = session::redeem_ai_permit(state, args->permit.value_or(0), open, now.access);
    if (!verified) return lib::fail(verified.error());
    // One metered client for the run and its scan.
    client = session::new_metered_client(ctx.shell, std::move(*verified));
    // Kept so that the scans spawned after the lock are tied to the book checked here, even if
    // another one has been opened by then.
    book_token = open.token;

    // Stays empty when the scans start alone. They are then linked to no run, and ai_cancel, which
    // compares run ids, leaves them going.
    std::optional<std::uint64_t> run_id;
    if (run_work) {
      // Counted before the plan is moved into the task, because both the registry and first_phase
      // need the numbers.
      const ai::run::RunWork work = run_work_of(*plan);
      auto begun = ai::run::begin_ai_run(state.running_job, args->book.book_path, work);
      if (!begun) return lib::fail(begun.error());
      // Only a start that raced past the check above joins a running run.
      if (!*begun) return lib::fail(AppError::ai(std::string(kBookBusy)));
      run_id = (*begun)->run_id;
      task.emplace();
      task->shell = &ctx.shell;
      task->emitter = ai::run::ProgressEmitter{&ctx.shell, args->book.book_path, open.token};
      task->book_path = args->book.book_path;
      task->client = client;
      task->meter = session::spend_meter(ctx.shell);
      // The task shares the id and the cancel handle of the registry's entry, which is how a stop
      // asked for through the registry can reach it.
      task->cancel = (*begun)->cancel;
      task->run_id = (*begun)->run_id;
      task->start = ai::run::first_phase(work);
      task->work = std::move(*plan);
    }
    if (scan_run)
      scan_start = ScanStart{scan::launch_scan_job(open.scan, run_id), std::move(*scan_run)};
    if (args->relation_ticket) {
      auto outcome = ai::relations::begin_relation_scan(open.relation_scan, client->prices());
      // Set on every relation scan begun here, also with an empty id, so a link to an earlier run
      // does not stay behind.
      open.relation_scan.linked_run = run_id;
      relation_begun = std::move(outcome.begun);
      // Copied under the lock, because `open` must not be used once the scope ends.
      draft_id = open.draft_id;
    }
  }
  // The tasks start only once the book lock is let go.
  if (relation_begun)
    session::spawn_relation_scan(ctx.shell, args->book.book_path, draft_id, book_token,
                                 std::move(*relation_begun), client);
  // The token is moved away here, so the relation scan, which takes it as well, has to be spawned
  // first.
  if (scan_start)
    session::spawn_scan_task(
        ctx.shell, args->book.book_path, std::move(book_token), std::move(scan_start->launch.job),
        std::move(scan_start->launch.previous), std::move(scan_start->run), client);
  if (task) {
    // Sent before the spawn because the task, emitter included, is moved away on the next line. It
    // also puts the first progress report ahead of the work.
    ai::run::emit_ai_progress(task->emitter);
    ai::run::spawn_ai_run(std::move(*task));
  }
  return json::OrderedJson();
}

}  // namespace

// Reduces a plan to the counts the registry and the first phase are given. It only reads the plan,
// so the caller can still move it afterwards.
ai::run::RunWork run_work_of(const ai::run::PreparedRun& plan) {
  std::vector<std::int64_t> piece_chapters;
  // One entry per piece, with repeats kept: a batch with two pieces of chapter 7 and a batch with
  // one of chapter 8 give 7, 7, 8 beside a batch count of 2.
  for (const auto& batch : plan.batches)
    for (const auto& piece : batch) piece_chapters.push_back(piece.chapter_id);
  ai::run::RunWork work;
  work.impact_checks = plan.impact_checks.size();
  work.extraction_tasks = plan.extraction_tasks.size();
  work.extract_steps = ai::run::count_extract_steps(plan.extraction_tasks.size(),
                                                    plan.batches.size(), piece_chapters);
  work.structure_tasks = plan.structure_tasks.size();
  work.changes_to_check = plan.check_ids.size();
  work.arc_tasks = plan.arc_tasks.size();
  // Tells only that a selection exists, not how many chapters it holds.
  work.chosen_chapters = plan.selection.has_value();
  work.settings_prepared = plan.settings_ran;
  return work;
}

void register_ai_start_command(lib::CommandTable& table) { table.add("ai_start", ai_start); }

}  // namespace quillstead::commands
