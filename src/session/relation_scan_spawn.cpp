/*
 * Turns an already begun relation scan into a job, announces it to the windows and runs it on a
 * detached thread that keeps a hold on the shell. The settings are read through choose_scan_model,
 * which the job also carries as a callback. A start that fails is settled with an error through
 * settle_relation_scan.
 */
#include "session/relation_scan_spawn.h"

#include <system_error>
#include <thread>
#include <utility>

#include "llm/access.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "relation_scan/scan_task.h"
#include "session/ai_metering.h"
#include "session/app_state.h"

namespace quillstead::session {

namespace {

constexpr std::string_view kNoThreadText = "人物关系整理没能开始，请重试";

}  // namespace

work::ScanModelChoice choose_scan_model(platform::Shell& shell) {
  const auto folder = ai_access_sources(shell).config_folder;
  work::ScanModelChoice choice;
  // The provider comes first because the choice of model depends on it.
  choice.provider = prefs::preferred_provider(folder);
  choice.model = ai::llm::choose_model(
      ai::llm::read_dev_config(folder, ai::llm::process_environment()), choice.provider);
  choice.ai_enabled = prefs::load_prefs(folder.value_or(std::filesystem::path())).ai_enabled;
  return choice;
}

void emit_relation_scan_progress(platform::Shell& shell, const std::string& book_path) {
  platform::OrderedJson payload = platform::OrderedJson::object();
  payload["bookPath"] = book_path;
  (void)shell.emit(kRelationScanEvent, payload);
}

void spawn_relation_scan(platform::Shell& shell, std::string book_path, std::int64_t draft_id,
                         work::BookToken token, ai::relations::ScanBegin begun,
                         ai::llm::SharedProvider client) {
  auto& state = shell.state<AppState>();
  ai::relations::RelationScanJob job;
  job.client = std::move(client);
  job.chapters = std::move(begun.plan.targets);
  job.contexts = std::move(begun.plan.contexts);
  job.roster = ai::relations::scan_roster_of(begun.plan.characters);
  job.run = std::move(begun.run);
  job.choice = std::move(begun.choice);
  // job.choice stays what the scan was begun under, while this asks the settings anew on each
  // call, so a change made during the scan can be seen.
  job.current_choice = [&shell] { return choose_scan_model(shell); };
  job.book_slot = &state.book_slot;
  // Copied, not moved: the progress callback and the first event below still need the path.
  job.book_path = book_path;
  job.draft_id = draft_id;
  job.token = std::move(token);
  // Holds the shell by reference but the path by value, since this function returns while the task
  // still runs. The hold taken below keeps the shell's state for it.
  job.emit_progress = [&shell, book_path] { emit_relation_scan_progress(shell, book_path); };
  job.clock = state.steady_clock;

  emit_relation_scan_progress(shell, book_path);
  // The shell waits for this hold before it lets its state go.
  auto hold = shell.hold_task();
  if (!hold)
    return ai::relations::settle_relation_scan(
        job, std::unexpected(AppError::ai(std::string(kNoThreadText))));
  auto body = [](ai::relations::RelationScanJob job, platform::TaskCount::Hold hold) {
    ai::relations::run_relation_scan_task(job);
    hold.release();
  };
  try {
    // Its own thread: the scan waits on the model for minutes.
    std::thread(body, job, std::move(hold)).detach();
  } catch (const std::system_error&) {
    // `job` is still whole here because the thread was given a copy of it; only the hold was
    // moved.
    ai::relations::settle_relation_scan(job,
                                        std::unexpected(AppError::ai(std::string(kNoThreadText))));
  }
}

}  // namespace quillstead::session
