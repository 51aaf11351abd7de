// What a running conversion carries from step to step: the shell (for the
// application state and the events), the book it works on and its shared
// run record. Every read or write of the book goes through `on_run_book`,
// which holds the book lock for that one step only and first makes sure the
// book is still the run's and the run is still the slot's and not cancelled.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "convert/run_state.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "session/app_state.h"

namespace quillstead::convert {

struct RunContext {
  platform::Shell* shell = nullptr;
  std::string book_path;
  std::shared_ptr<const RunShared> shared;  // compared by identity with the slot's
  std::stop_token stop;                     // requested once the run is dropped
};

// The book and the run as the guard found them, the book lock held.
struct RunBook {
  work::OpenBook& book;
  ActiveRun& run;
  db::Connection& conn;
};

// The guard's checks; the caller holds the book lock.
std::expected<RunBook, AppError> checked_run_book(session::AppState& state, const RunContext& ctx);

// Runs `step(RunBook&)` under the book lock once the guard passes; the step
// answers std::expected<T, AppError>.
template <class Step>
auto on_run_book(const RunContext& ctx, Step&& step) -> std::invoke_result_t<Step&, RunBook&> {
  auto& state = ctx.shell->state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto checked = checked_run_book(state, ctx);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return step(*checked);
}

// "script:progress", or "script:scene-ready", to every page; a failure to
// emit is dropped.
void emit_script_event(platform::Shell& shell, std::string_view event, std::string_view book_path,
                       std::int64_t draft_id, std::int64_t episode_id,
                       std::optional<std::string_view> scene_id);
void emit_script_progress(const RunContext& ctx, std::int64_t episode_id,
                          std::optional<std::string_view> scene_id = std::nullopt);
// "script:progress" and then "script:scene-ready" for a written scene.
void emit_scene_written(const RunContext& ctx, std::int64_t episode_id, std::string_view scene_id);

}  // namespace quillstead::convert
