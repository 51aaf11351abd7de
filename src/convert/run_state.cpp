/*
 * Looks up the running conversion in the open book's slot and refuses writes to chapters that run
 * is generating. An unset slot and a slot without a run both read as no run.
 */
#include "convert/run_state.h"

#include <algorithm>

namespace quillstead::convert {

work::ScriptRun& script_run_slot(work::OpenBook& book) {
  if (!book.script_run) book.script_run = std::make_shared<work::ScriptRun>();
  return *book.script_run;
}

const ActiveRun* active_run(const work::OpenBook& book) {
  if (!book.script_run || !book.script_run->run) return nullptr;
  return &*book.script_run->run;
}

ActiveRun* active_run(work::OpenBook& book) {
  if (!book.script_run || !book.script_run->run) return nullptr;
  return &*book.script_run->run;
}

std::optional<AppError> episode_busy_error(const work::OpenBook& book, std::int64_t draft_id,
                                           std::int64_t chapter_id) {
  const ActiveRun* run = active_run(book);
  // A run with no shared record, or one working on another draft, blocks nothing.
  if (!run || !run->shared || run->shared->draft_id != draft_id) return std::nullopt;
  if (run->current_episode == chapter_id ||
      std::ranges::find(run->episodes, chapter_id) != run->episodes.end())
    return AppError::script(std::string(kEpisodeBusyText));
  return std::nullopt;
}

std::optional<AppError> busy_draft_error(const work::OpenBook& book, std::int64_t draft_id) {
  const ActiveRun* run = active_run(book);
  if (!run) return std::nullopt;
  // The current episode matches itself, so this comes down to whether the run works on `draft_id`.
  return episode_busy_error(book, draft_id, run->current_episode);
}

}  // namespace quillstead::convert
