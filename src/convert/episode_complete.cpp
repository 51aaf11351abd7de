/*
 * Puts a run's generated scenes into the database, then brings the run's own memory up to date.
 * complete_episode works on the connection that begin_run_commit hands out, and a step that fails
 * returns its error at once. The new kept scenes, settings and undo record wait outside the run
 * until the commit has gone through. emit_episode_progress stands apart and only tells the shell
 * which episode is concerned.
 */
#include "convert/episode_complete.h"

#include "convert/scene_write.h"
#include "convert/write_back.h"
#include "script/conversion_undo.h"

namespace quillstead::convert {

std::expected<void, AppError> complete_episode(work::ScriptRun& slot, std::int64_t chapter_id,
                                               std::vector<script::Scene> scenes,
                                               const script::EpisodePlan& plan,
                                               const lore_sync::EpisodeSyncInput* sync,
                                               std::size_t tidied, const std::string& book_path) {
  auto running = running_conversion(slot);
  if (!running) return std::unexpected(std::move(running.error()));
  auto commit = begin_run_commit(**running, chapter_id, sync);
  if (!commit) return std::unexpected(std::move(commit.error()));
  ActiveRun& run = commit->run;
  const RunShared& shared = *run.shared;
  db::Connection& conn = commit->conn;
  // A record from this commit's own write-back goes before the run's. The run's is copied, not
  // moved, so an early return leaves it in place.
  std::optional<script::ConversionUndo> undo =
      commit->written ? std::move(commit->written) : run.undo;
  auto novel = run_novel_side(run.kept, book_path);
  if (!novel) return std::unexpected(std::move(novel.error()));
  // Mapping comes first because ordering and rendering both work on the scenes as replaced here.
  for (auto& scene : scenes) {
    auto mapped = map_scene_cast(conn, std::move(scene), **novel);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    scene = std::move(*mapped);
  }
  // What this transaction reads is kept only once it commits.
  KeptEpisodeScenes episodes = run.kept.episodes;
  if (auto r = order_scene_casts(conn, shared.draft_id, chapter_id, scenes, **novel, &plan,
                                 &episodes, &run.kept.plans);
      !r)
    return r;
  const script::EpisodeText rendered = script::script_lines_text(scenes);
  if (auto r = write_episode_chapter(conn, chapter_id, rendered.text, rendered.lines); !r) return r;
  const WriteBackContext context{.draft_id = shared.draft_id,
                                 .syncs_per_episode = !has_setting_sync(shared),
                                 .sync = sync,
                                 .conn = &conn,
                                 .chapter_id = chapter_id,
                                 .plan = &plan,
                                 .kept_settings = &commit->settings};
  // With an undo record its signature is carried across the write-back; without one only the
  // plan's episode is marked.
  if (undo) {
    if (auto r = keep_signature_across_write_back(undo->signature, context); !r) return r;
  } else if (auto r = mark_plan_episode_written(context); !r) {
    return r;
  }
  if (auto r = mark_episode_ready(conn, chapter_id, undo, tidied); !r) return r;
  if (auto r = commit->tx.commit(); !r) return r;
  // Nothing from here on returns an error, so the run takes all of these values or none.
  run.kept.episodes = std::move(episodes);
  run.kept.settings = std::move(commit->settings);
  run.written_back = true;
  run.undo = std::move(undo);
  run.finished_episode = chapter_id;
  run.progress.done = scenes.size();
  return {};
}

void emit_episode_progress(platform::Shell& shell, const std::string& book_path,
                           std::int64_t draft_id, std::int64_t episode_id) {
  platform::OrderedJson payload = platform::OrderedJson::object();
  payload["bookPath"] = book_path;
  payload["draftId"] = draft_id;
  payload["episodeId"] = episode_id;
  // Sent as null, not left out: the event concerns the episode as a whole.
  payload["sceneId"] = nullptr;
  (void)shell.emit(kProgressEvent, payload);
}

}  // namespace quillstead::convert
