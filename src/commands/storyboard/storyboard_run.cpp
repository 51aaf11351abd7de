/*
 * Runs the paid model requests of a storyboard one after another, feeding the assets and the end
 * of each scene into the requests that follow. Each step returns true to go on, false when
 * cancelled, or an error, and run_storyboard folds these into one RunEnd. Results reach the
 * database through check_run_and_store, which takes the book lock for the checks and the write
 * alone, so no request is awaited while the lock is held. The run's registration and note on the
 * open book, together with run.cancel, tell the steps when to stop.
 */
#include "commands/storyboard/storyboard_run.h"

#include <chrono>
#include <functional>
#include <mutex>

#include "llm/bounded_call.h"
#include "llm/error_text.h"
#include "screenplay/storyboard/answers.h"
#include "screenplay/storyboard/store.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

namespace sb = screenplay::storyboard;

// The run has no time limit of its own; the client's limits end a silent call.
constexpr auto kNoLimit = std::chrono::hours(24 * 365);

}  // namespace

// The checks and `op` share one hold of the lock, so nothing else that takes it can switch the
// book or drop the run between the last check and the write.
std::expected<void, AppError> check_run_and_store(session::AppState& state,
                                                  const StoryboardRunCheck& check, bool paid,
                                                  const StoryboardStore& op) {
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, check.book_path, check.draft_id);
  if (!book) return std::unexpected(std::move(book.error()));
  work::OpenBook& b = **book;
  if (b.token != check.token) return std::unexpected(AppError::book_changed());
  const bool registered = b.storyboard_run && b.storyboard_run->id == check.run_id;
  // Once the slot is empty or holds another run, a paid result still passes while storyboard_note
  // carries this run's id. An unpaid check in the same state fails with kRunCancelled, so no
  // further request starts.
  const bool cancelled_after_paying = paid && b.storyboard_note == check.run_id;
  if (!registered && !cancelled_after_paying)
    return std::unexpected(AppError::ai(std::string(kRunCancelled)));
  // The episode is loaded afresh and its hash compared with the one in `check`. An edit made while
  // a request was under way therefore stops the run before `op` writes anything.
  auto fresh = sb::load_episode_material(b.conn, check.draft_id, check.episode_id);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (fresh->source_hash != check.source_hash)
    return std::unexpected(
        AppError::ai("生成时剧本或设定有改动，已保留此前保存的结果。请重新预估。"));
  return op(b.conn);
}

namespace {

// A failed emit is ignored, so a lost event does not stop a run. `current` is 0 for the assets and
// counts from 1 for scenes.
void emit_progress(platform::Shell& shell, const StoryboardRunInputs& run, std::string_view phase,
                   std::uint64_t current) {
  platform::OrderedJson payload = platform::OrderedJson::object();
  payload["runId"] = run.check.run_id;
  payload["phase"] = std::string(phase);
  payload["current"] = current;
  payload["total"] = run.total;
  (void)shell.emit("storyboard-progress", payload);
}

// One answer and at most one re-ask. None: cancelled with nothing paid for
// to keep.
template <class T, class Handle>
std::expected<std::optional<T>, AppError> attempt(StoryboardRunInputs& run,
                                                  const ai::llm::ChatRequest& request,
                                                  Handle handle) {
  // Takes its own copy of the request, because the original is needed again to build the re-ask.
  auto ask = [&](ai::llm::ChatRequest r) {
    return ai::llm::chat_until_cut(run.client, std::move(r), run.cancel, runtime::SteadyClock{},
                                   kNoLimit);
  };
  auto failed = [&](const ai::llm::LlmError& e) {
    return std::unexpected(AppError::ai(ai::llm::describe_llm_error(e, run.client->name())));
  };
  auto first = ask(request);
  if (!first) return std::optional<T>{};
  auto outcome = handle(*first);
  if (auto* e = std::get_if<ai::llm::LlmError>(&outcome)) return failed(*e);
  // Holds a first answer that was accepted with warnings. If the second answer is accepted it
  // wins; if it is cut off, unusable or an error, this one is returned, so asking again cannot
  // lose a usable result.
  std::optional<T> fallback;
  std::string problem;
  if (auto* a = std::get_if<sb::Accepted<T>>(&outcome)) {
    if (a->warnings.empty()) return std::optional<T>(std::move(a->result));
    problem = sb::joined_warnings(a->warnings);
    fallback = std::move(a->result);
  } else {
    problem = std::get<sb::Reask>(outcome).problem;
  }
  auto second = ask(sb::reask_request(request, problem));
  if (!second) return fallback;
  auto again = handle(*second);
  // Warnings no longer matter here, since there is no third request.
  if (auto* a = std::get_if<sb::Accepted<T>>(&again)) return std::optional<T>(std::move(a->result));
  if (fallback) return fallback;
  if (auto* r = std::get_if<sb::Reask>(&again))
    return std::unexpected(AppError::ai(sb::no_usable_answer_text(*r)));
  return failed(std::get<ai::llm::LlmError>(again));
}

std::expected<bool, AppError> assets_step(platform::Shell& shell, session::AppState& state,
                                          StoryboardRunInputs& run) {
  emit_progress(shell, run, "assets", 0);
  auto taken = attempt<sb::Assets>(
      run, sb::build_assets_request(run.material),
      [&](const auto& answer) { return sb::handle_assets_answer(answer, run.material); });
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!*taken) return false;
  if (auto stored = check_run_and_store(
          state, run.check, true,
          [&](db::Connection& c) { return sb::save_storyboard_assets(c, run.material, **taken); });
      !stored)
    return std::unexpected(std::move(stored.error()));
  // Moved only after the save, whose callback reads the same object. From here on scene_step hands
  // these assets to every scene request.
  run.assets = std::move(**taken);
  // Looked at after the save, so an answer that arrived together with a cancel is stored before
  // the run ends.
  if (run.cancel.raised()) return false;
  emit_progress(shell, run, "saved", 0);
  return true;
}

std::expected<bool, AppError> scene_step(platform::Shell& shell, session::AppState& state,
                                         StoryboardRunInputs& run, const sb::SceneMaterial& scene,
                                         std::uint64_t position, std::string& previous_end) {
  // The empty store makes this a pure check: a cancelled run, a changed book or an edited episode
  // is noticed before the next request is paid for.
  if (auto checked =
          check_run_and_store(state, run.check, false,
                              [](db::Connection&) -> std::expected<void, AppError> { return {}; });
      !checked)
    return std::unexpected(std::move(checked.error()));
  if (run.cancel.raised()) return false;
  emit_progress(shell, run, "scene", position);
  // Measured against the whole episode, not the chosen scenes. With scenes 1 to 3 and only scene 2
  // chosen, `last` is false although the run ends there.
  const bool last = run.material.scenes.back().id == scene.id;
  const auto request = sb::build_scene_request(run.material, scene, previous_end,
                                               run.assets ? &*run.assets : nullptr);
  auto taken = attempt<sb::SceneResult>(run, request, [&](const auto& answer) {
    return sb::handle_scene_answer(answer, scene, run.material, last);
  });
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!*taken) return false;
  if (auto stored = check_run_and_store(state, run.check, true,
                                        [&](db::Connection& c) {
                                          return sb::save_scene_result(c, run.material.chapter_id,
                                                                       scene, **taken);
                                        });
      !stored)
    return std::unexpected(std::move(stored.error()));
  // Handed to the next scene's request. A scene without clips passes on an empty string, not the
  // end of an older scene.
  previous_end = (*taken)->clips.empty() ? std::string() : (*taken)->clips.back().end;
  if (run.cancel.raised()) return false;
  emit_progress(shell, run, "saved", position);
  return true;
}

}  // namespace

std::expected<RunEnd, AppError> run_storyboard(platform::Shell& shell, session::AppState& state,
                                               StoryboardRunInputs& run) {
  // Whichever step fails, a cancel that came meanwhile decides the answer.
  auto end =
      [&](std::expected<bool, AppError> step) -> std::optional<std::expected<RunEnd, AppError>> {
    // Must come before the error test: a cancel can itself make check_run_and_store fail, and that
    // failure is to end as Cancelled, not as an error.
    if (run.cancel.raised()) return RunEnd::Cancelled;
    if (!step) return std::unexpected(std::move(step.error()));
    if (!*step) return RunEnd::Cancelled;
    return std::nullopt;
  };
  if (run.include_assets)
    if (auto done = end(assets_step(shell, state, run))) return std::move(*done);
  auto scenes = sb::select_target_scenes(run.target, run.material.scenes);
  if (!scenes) return std::unexpected(AppError::ai(std::move(scenes.error())));
  // Filled only by scenes of this run, so the first chosen scene starts with an empty one even in
  // mid-episode.
  std::string previous_end;
  // Progress counts chosen scenes: with three of ten chosen, the positions sent are 1, 2 and 3.
  for (std::size_t i = 0; i < scenes->size(); ++i)
    if (auto done = end(scene_step(shell, state, run, *(*scenes)[i], i + 1, previous_end)))
      return std::move(*done);
  return run.cancel.raised() ? RunEnd::Cancelled : RunEnd::Completed;
}

// The token keeps a late run from touching a book that was closed and opened again, and the id
// keeps it from clearing a newer run's registration.
void release_storyboard_run(session::AppState& state, const StoryboardRunCheck& check) {
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, check.book_path, check.draft_id);
  if (!book || (*book)->token != check.token) return;
  auto& slot = (*book)->storyboard_run;
  if (slot && slot->id == check.run_id) slot.reset();
}

}  // namespace quillstead::commands
