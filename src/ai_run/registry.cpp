/*
 * Keeps one current run and one last summary in a registry shared by the whole process, and
 * answers questions about them. begin_ai_run fills the current slot and clears the last summary,
 * publish_run_progress overwrites the progress meanwhile, and finish_ai_run empties the slot and
 * stores the summary. Cancelling only signals: the run stays current until finish_ai_run.
 * Functions taking a RegistrySlot lock it themselves, while those taking an AiRunRegistry rely on
 * the caller's lock.
 */
#include "ai_run/registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "work/paths.h"

namespace quillstead::ai::run {

PhaseStart first_phase(const RunWork& work) {
  if (work.impact_checks > 0) return {"impact", work.impact_checks};
  // The tasks decide whether the phase is chosen, but its total is the step count, which can
  // differ once pieces are batched.
  if (work.extraction_tasks > 0) return {"extract", work.extract_steps};
  if (work.structure_tasks > 0) return {"structure", work.structure_tasks};
  // Rounds up to whole batches: 30 changes give 44 / 15 = 2, and 31 give 45 / 15 = 3.
  if (work.changes_to_check > 0)
    return {"check", (work.changes_to_check + kChangesPerCheck - 1) / kChangesPerCheck};
  // Also the answer when no count is above zero, then with a total of 0.
  return {"arcs", work.arc_tasks};
}

std::uint64_t count_extract_steps(std::uint64_t tasks, std::uint64_t batches,
                                  std::span<const std::int64_t> batch_piece_chapters) {
  // Sorted in a copy because unique drops only neighbouring duplicates. With 3 tasks, 2 batches
  // and piece chapters 7, 9, 7, two chapters are distinct, so the steps are 3 + 2 - 2 = 3.
  std::vector<std::int64_t> ids(batch_piece_chapters.begin(), batch_piece_chapters.end());
  std::ranges::sort(ids);
  const auto distinct = static_cast<std::uint64_t>(
      std::ranges::distance(ids.begin(), std::ranges::unique(ids).begin()));
  // Clamped, so counts that do not fit together never wrap.
  return tasks + batches - std::min(distinct, tasks + batches);
}

std::expected<std::optional<RegisteredRun>, AppError> begin_ai_run(RegistrySlot& registry,
                                                                   std::string_view book_path,
                                                                   const RunWork& work) {
  const auto start = first_phase(work);
  const bool skip_change_refresh = work.chosen_chapters || !work.settings_prepared;
  std::lock_guard lock(registry.mutex);
  auto& reg = registry.value;
  if (reg.current) {
    // Tested before the chosen-chapters case, so a cancelled run of the same book gets the ending
    // text for either kind of start.
    if (reg.current->book_path != book_path || reg.current->cancel.raised())
      return std::unexpected(AppError::ai(std::string(kRunEndingText)));
    if (!work.chosen_chapters) return std::optional<RegisteredRun>();
    return std::unexpected(AppError::ai(std::string(kChosenDuringRunText)));
  }
  // Counted up only after the refusals, so a refused start uses no id; the first run gets 1.
  const auto run_id = ++reg.run_counter;
  CurrentRun run;
  run.book_path = std::string(book_path);
  run.run_id = run_id;
  run.progress = {start.phase, run_id, 0, start.total, 0};
  run.skip_change_refresh = skip_change_refresh;
  // Takes the flag before `run` is moved into the registry below.
  RegisteredRun registered{run.cancel, run_id};
  reg.current = std::move(run);
  reg.last.reset();
  return registered;
}

RunSnapshot ai_run_snapshot(RegistrySlot& registry, std::string_view book_path) {
  RunSnapshot out;
  std::lock_guard lock(registry.mutex);
  const auto& reg = registry.value;
  if (reg.current && reg.current->book_path == book_path) out.running = reg.current->progress;
  if (reg.last && reg.last->book_path == book_path) out.last = reg.last;
  return out;
}

bool book_run_works(RegistrySlot& registry, std::string_view book_path) {
  std::lock_guard lock(registry.mutex);
  const auto& current = registry.value.current;
  return current && current->book_path == book_path && !current->cancel.raised();
}

bool run_blocks_review(const AiRunRegistry& registry, std::string_view book_path) {
  // A current run settles the answer alone: if it works on another book the result is false,
  // without a look at the last run.
  if (registry.current)
    return work::same_path_components(registry.current->book_path, book_path) &&
           registry.current->skip_change_refresh;
  return registry.last && work::same_path_components(registry.last->book_path, book_path) &&
         registry.last->skip_change_refresh;
}

bool ai_run_blocks_review(RegistrySlot& registry, std::string_view book_path) {
  std::lock_guard lock(registry.mutex);
  return run_blocks_review(registry.value, book_path);
}

std::expected<void, AppError> check_no_run_of_book(const AiRunRegistry& registry,
                                                   std::string_view book_path) {
  // The cancel flag is not consulted, so a cancelled run still refuses confirmations until it is
  // finished.
  if (registry.current && work::same_path_components(registry.current->book_path, book_path))
    return std::unexpected(AppError::ai(std::string(kConfirmDuringRunText)));
  return {};
}

void publish_run_progress(RegistrySlot& registry, const RunProgress& progress) {
  std::lock_guard lock(registry.mutex);
  if (registry.value.current) registry.value.current->progress = progress;
}

void cancel_book_run(RegistrySlot& registry, std::string_view book_path) {
  std::lock_guard lock(registry.mutex);
  auto& current = registry.value.current;
  if (current && current->book_path == book_path) {
    // Raised before the stop request, so code woken by the token already finds the flag up.
    current->cancel.raise();
    current->stop.request_stop();
  }
}

void cancel_current_run(AiRunRegistry& registry) {
  if (!registry.current) return;
  registry.current->cancel.raise();
  registry.current->stop.request_stop();
}

void finish_ai_run(RegistrySlot& registry, LastRunSummary summary) {
  std::lock_guard lock(registry.mutex);
  auto& reg = registry.value;
  if (!reg.current) return;
  // Path and review flag are taken before the reset destroys the run, and replace whatever the
  // caller put in the summary.
  summary.book_path = std::move(reg.current->book_path);
  summary.skip_change_refresh = reg.current->skip_change_refresh;
  reg.current.reset();
  reg.last = std::move(summary);
}

void emit_ai_progress(const ProgressEmitter& emitter) {
  if (!emitter.shell) return;
  platform::OrderedJson payload = platform::OrderedJson::object();
  payload["bookPath"] = emitter.book_path;
  (void)emitter.shell->emit(kProgressEvent, payload);
}

std::stop_token run_stop_token(RegistrySlot& registry, std::uint64_t run_id) {
  std::lock_guard lock(registry.mutex);
  const auto& current = registry.value.current;
  // The token shares the stop state, so it stays usable after the run has left the registry.
  if (current && current->run_id == run_id) return current->stop.get_token();
  return {};
}

}  // namespace quillstead::ai::run
