/*
 * Guards the steps of a running conversion and reports its progress to the pages. The guard
 * compares what the run carries with what the book slot holds now and answers references into that
 * slot, so they are good only while the caller still holds the book lock. The emitters take no
 * lock and work from their arguments alone.
 */
#include "commands/script/run_context.h"

#include "work/paths.h"

namespace quillstead::convert {

std::expected<RunBook, AppError> checked_run_book(session::AppState& state, const RunContext& ctx) {
  auto& book = state.book_slot.value;
  if (!book) return std::unexpected(AppError::no_book_open());
  // Another book may have been opened in the slot since the run began.
  if (!work::same_path_components(book->path.native(), ctx.book_path))
    return std::unexpected(AppError::book_changed());
  ActiveRun* run = active_run(*book);
  // A newer run on the same book has a shared record of its own, so a late step of the old run
  // stops here.
  if (!run || run->shared != ctx.shared) return std::unexpected(AppError::book_changed());
  if (ctx.shared->cancel.borrow() || ctx.stop.stop_requested())
    return std::unexpected(AppError::book_changed());
  if (!run->connection) return std::unexpected(AppError::book_changed());
  return RunBook{*book, *run, *run->connection};
}

void emit_script_event(platform::Shell& shell, std::string_view event, std::string_view book_path,
                       std::int64_t draft_id, std::int64_t episode_id,
                       std::optional<std::string_view> scene_id) {
  platform::OrderedJson payload = platform::OrderedJson::object();
  payload["bookPath"] = std::string(book_path);
  payload["draftId"] = draft_id;
  payload["episodeId"] = episode_id;
  // The key is sent even without a scene, as null.
  payload["sceneId"] =
      scene_id ? platform::OrderedJson(std::string(*scene_id)) : platform::OrderedJson(nullptr);
  (void)shell.emit(event, payload);
}

void emit_script_progress(const RunContext& ctx, std::int64_t episode_id,
                          std::optional<std::string_view> scene_id) {
  emit_script_event(*ctx.shell, kProgressEvent, ctx.book_path, ctx.shared->draft_id, episode_id,
                    scene_id);
}

void emit_scene_written(const RunContext& ctx, std::int64_t episode_id, std::string_view scene_id) {
  emit_script_progress(ctx, episode_id, scene_id);
  emit_script_event(*ctx.shell, kSceneReadyEvent, ctx.book_path, ctx.shared->draft_id, episode_id,
                    scene_id);
}

}  // namespace quillstead::convert
