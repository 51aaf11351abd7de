/*
 * Drives a conversion from the start of its thread to its settlement. spawn_conversion_task takes
 * a hold on the shell and detaches the thread, run_conversion_task pairs the work with a watcher
 * on the cancel channel, and run_body takes the jobs one by one. The run book is reached through
 * on_run_book, in short steps around the long run_conversion call. The result is one optional
 * string: no text when nothing failed, else the message the run is settled with.
 */
#include "commands/script/conversion_task.h"

#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/script/conversion_run.h"
#include "commands/script/run_context.h"
#include "convert/run_control.h"
#include "convert/script_chapter.h"
#include "convert/write_back.h"
#include "script/conversion_undo.h"

namespace quillstead::convert {

namespace {

using commands::ConversionJob;

constexpr std::string_view kNoEpisodeChapter = "剧集与架构对不上，请重新预估后再生成";
constexpr std::string_view kNoThreadText = "剧本生成没能开始，请重试";

std::uint64_t planned_scene_count(const ConversionJob& job) {
  return job.planned_episode ? job.planned_episode->scenes.size() : 0;
}

// Whether a finished job has written its episode whole: a planned episode,
// or the scene phase of an outline. Such an episode is finished as a
// planned one is: 'ready', and noted in the conversion's undo record.
bool writes_whole_episode(const ConversionJob& job, const RunShared& shared) {
  switch (run_mode(job)) {
    case RunMode::PlannedEpisode:
    case RunMode::ConfirmedOutline:
      return true;
    case RunMode::NewEpisode:
      // With outline review on, the job ends at the outline, so there is no whole episode to
      // finish yet.
      return !shared.review_outline;
    case RunMode::SingleScene:
      return false;
  }
  return false;
}

// Moves the run to job `p`'s episode and answers its chapter.
std::expected<std::int64_t, AppError> enter_episode(RunBook& rb, const ConversionJob& job,
                                                    std::size_t p, std::int64_t run_id,
                                                    std::int64_t draft_id) {
  std::int64_t chapter = 0;
  if (run_mode(job) == RunMode::PlannedEpisode) {
    // `p` indexes both the jobs and the run's episodes, so the two lists must keep the same order.
    // With three episodes, p = 3 answers the mismatch text instead of reading past the end.
    if (p >= rb.run.episodes.size())
      return std::unexpected(AppError::script(std::string(kNoEpisodeChapter)));
    chapter = rb.run.episodes[p];
    rb.run.progress = RunStatus{"scenes", run_id, 0, planned_scene_count(job)};
  } else {
    // The chapter is made before any run field is assigned, so an error here leaves progress and
    // current_episode as the previous job set them.
    auto made = commit_episode_chapters(job, rb.conn, draft_id);
    if (!made) return std::unexpected(std::move(made.error()));
    chapter = *made;
    rb.run.progress = RunStatus{"outline", run_id, 0, 0};
  }
  rb.run.current_episode = chapter;
  rb.run.current_written = false;
  return chapter;
}

// The jobs in order; none when all planned episodes went well, else the
// text the run is settled with.
std::optional<std::string> run_body(ConversionTask& task, const RunContext& ctx) {
  const std::int64_t run_id = ctx.shared->run_id;
  const std::int64_t draft_id = ctx.shared->draft_id;
  std::vector<std::string> failures;
  std::int64_t chapter = task.first_chapter;
  for (std::size_t p = 0; p < task.jobs.size(); ++p) {
    ConversionJob& job = task.jobs[p];
    const bool planned = run_mode(job) == RunMode::PlannedEpisode;
    // The first job's chapter arrives as first_chapter; only jobs from index 1 on have to enter
    // their episode here.
    if (p > 0) {
      auto entered = on_run_book(
          ctx, [&](RunBook& rb) { return enter_episode(rb, job, p, run_id, draft_id); });
      if (!entered) return entered.error().text();
      chapter = *entered;
      emit_script_progress(ctx, chapter);
    }
    // Held in this iteration because the pointer is lent twice, to run_conversion and then to
    // complete_conversion, and must outlive both calls.
    std::optional<lore_sync::EpisodeSyncInput> sync = std::exchange(job.sync, std::nullopt);
    const lore_sync::EpisodeSyncInput* sync_ptr = sync ? &*sync : nullptr;
    auto ran = run_conversion(job, ctx, task.provider, chapter, sync_ptr);
    // Tested before `ran`: run_conversion also returns early on a stop, and a success seen then
    // would have a half-written episode finished as whole.
    if (ctx.stop.stop_requested()) return std::nullopt;
    if (!ran) {
      // A failure outside the plan ends the run with its bare text and later jobs do not start. A
      // planned one is noted under its episode's title and the loop goes on.
      if (!planned) return ran.error();
      auto title = on_run_book(ctx, [&](RunBook& rb) -> std::expected<std::string, AppError> {
        auto episode = script::load_script_episode(rb.conn, chapter, false);
        if (!episode) return std::unexpected(std::move(episode.error()));
        return episode->title;
      });
      if (!title) return title.error().text();
      std::string failure = std::move(*title);
      failure += "生成失败：";
      failure += ran.error();
      failures.push_back(std::move(failure));
      continue;
    }
    if (writes_whole_episode(job, *ctx.shared)) {
      auto finished = on_run_book(ctx, [&](RunBook& rb) {
        return complete_conversion(script_run_slot(rb.book), chapter, sync_ptr);
      });
      if (!finished) return finished.error().text();
    }
  }
  if (failures.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // Two failed episodes A and B with errors x and y give "A生成失败：x。B生成失败：y", with no mark at the
    // end.
    if (i) out += "。";
    out += failures[i];
  }
  return out;
}

}  // namespace

void run_conversion_task(ConversionTask task) {
  std::stop_source dropped;
  RunContext ctx{task.shell, task.book_path, task.shared, dropped.get_token()};
  // The cancel branch comes first: a cancel drops the body at its next step
  // and abandons the request it is waiting on.
  auto cancel = task.shared->cancel.subscribe();
  // The wait also listens to the thread's own stop token, so the request_stop below can end it
  // when no cancel ever comes.
  std::jthread watcher([&dropped, cancel](std::stop_token done) {
    if (cancel.wait_for([](bool v) { return v; }, done)) dropped.request_stop();
  });
  std::optional<std::string> outcome = run_body(task, ctx);
  watcher.request_stop();
  // Once joined, the watcher can no longer set `dropped`, so the test that follows sees a final
  // answer.
  watcher.join();
  if (dropped.stop_requested()) return;  // the canceller settles

  auto settled = on_run_book(ctx, [&](RunBook& rb) {
    return settle_script_run(script_run_slot(rb.book), std::move(outcome), false);
  });
  if (settled) emit_script_progress(ctx, *settled);
}

void spawn_conversion_task(ConversionTask task) {
  platform::Shell& shell = *task.shell;
  auto hold = shell.hold_task();
  auto body = [](ConversionTask task, platform::TaskCount::Hold hold) {
    run_conversion_task(std::move(task));
    hold.release();
  };
  // Copied before `task` is moved into the thread, so fail_start still has the shell, path and
  // shared state when the thread cannot be created.
  RunContext kept{task.shell, task.book_path, task.shared, {}};
  auto fail_start = [&] {
    auto settled = on_run_book(kept, [&](RunBook& rb) {
      return settle_script_run(script_run_slot(rb.book), std::string(kNoThreadText), false);
    });
    if (settled) emit_script_progress(kept, *settled);
  };
  if (!hold) {
    fail_start();
    return;
  }
  try {
    std::thread(body, std::move(task), std::move(hold)).detach();
  } catch (const std::system_error&) {
    fail_start();
  }
}

}  // namespace quillstead::convert
