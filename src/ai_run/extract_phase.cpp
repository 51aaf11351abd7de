/*
 * Sends the prepared batches of chapter text to the model on worker threads and stores what comes
 * back, chapter by chapter. Chapters without a batch are settled at once; the others wait in a map
 * until their last batch is back. Workers hand their results over through a queue, and the phase's
 * own thread alone takes them out, checks them against the book, records the job and changes the
 * chapter state, so that state needs no lock. A closing commit then handles the deferred chapters
 * and detected changes, also after a cancel during the phase.
 */
#include "ai_run/extract_phase.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mentions/mentions.h"
#include "results/changes/detected_change.h"
#include "results/extract_commits.h"
#include "results/extract_task.h"
#include "results/locate_items.h"
#include "text/utf8.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kStaleNote = "章节已变更，已跳过过时结果";
constexpr std::string_view kStoppedNote = "整理已停止";

// Batch tasks alive at once. Only three work at a time; the rest wait for a
// request slot, so a long book does not need a thread for every batch.
constexpr std::size_t kLiveBatchTasks = 16;

struct PendingChapter {
  // Points into the run's extraction_tasks, so that vector must not grow or be reordered while
  // chapters are pending.
  const ExtractionTask* task = nullptr;
  std::vector<results::ChapterObservation> changes;  // field values that may have changed
  std::vector<results::SourceItem> sources;          // observations and mentions
  std::size_t outstanding = 0;                       // batches still out
  bool failed = false;
};

// A finished batch task; no result when it ended abnormally.
struct Finished {
  std::size_t batch = 0;
  std::optional<results::BatchResult> result;
};

// Many batch tasks push and the phase thread pops. pop blocks without a timeout, so it may be
// called only while a task that has yet to push is running.
class FinishedQueue {
 public:
  void push(Finished finished) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(finished));
    }
    ready_.notify_one();
  }
  Finished pop() {
    std::unique_lock lock(mutex_);
    // The predicate covers a spurious wakeup and also a push that came before the wait began,
    // whose notification nobody heard.
    ready_.wait(lock, [&] { return !queue_.empty(); });
    Finished next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Finished> queue_;
};

bool in_range(const text::ByteRange& range, std::int64_t position) {
  // The sign is tested first because a negative position would turn into a huge size_t. The end is
  // exclusive: a range 10 to 20 holds 10 but not 20.
  return position >= 0 && range.start.value <= static_cast<std::size_t>(position) &&
         static_cast<std::size_t>(position) < range.end.value;
}

bool overlaps(const text::ByteRange& range, std::int64_t start, std::int64_t end) {
  // Both comparisons are strict, so pieces that merely touch do not overlap: the range 10 to 20
  // and an item from 20 to 25 give false.
  return static_cast<std::int64_t>(range.end.value) > start &&
         static_cast<std::int64_t>(range.start.value) < end;
}

std::vector<std::int64_t> distinct_chapters(std::span<const ExtractionPiece> pieces) {
  // Keeps the order of first appearance: pieces of chapters 7, 7, 9, 7 give 7, 9.
  std::vector<std::int64_t> ids;
  std::unordered_set<std::int64_t> seen;
  for (const ExtractionPiece& piece : pieces)
    if (seen.insert(piece.chapter_id).second) ids.push_back(piece.chapter_id);
  return ids;
}

// The text's own buffer, shared rather than copied.
std::shared_ptr<const std::string> shared_buffer(const text::SharedText& text) {
  // A text without a shared buffer is copied into a new one, so the caller gets a usable pointer
  // either way.
  if (text.buffer()) return text.buffer();
  return std::make_shared<const std::string>(text.str());
}

class ExtractPhase {
 public:
  ExtractPhase(RunContext& ctx, PreparedRun& work)
      : ctx_(ctx), work_(work), commits_(book_work(ctx), ctx.cancel) {}

  bool run() {
    // Leaves before start_phase, so an empty or cancelled run keeps the progress of the phase
    // before it and makes no closing commit.
    if (work_.extraction_tasks.empty() || ctx_.cancel.raised()) return false;
    std::vector<std::int64_t> piece_chapters;
    // One entry per piece, repeats included; count_extract_steps gets the list as it is.
    for (const auto& batch : work_.batches)
      for (const ExtractionPiece& piece : batch) piece_chapters.push_back(piece.chapter_id);
    start_phase(
        ctx_, "extract",
        count_extract_steps(work_.extraction_tasks.size(), work_.batches.size(), piece_chapters));
    enter_tasks();
    if (!work_.batches.empty() && !ctx_.cancel.raised()) {
      if (auto matcher = load_matcher()) run_batches(*matcher);
    }
    // Reached also when the matcher could not be loaded or the run was cancelled midway, so
    // chapters already deferred still get to the closing commit.
    return finish();
  }

 private:
  RunContext& ctx_;
  PreparedRun& work_;
  results::RunContext commits_;  // shares the run's cancel flag
  // Holds a chapter from enter_tasks until its last batch is counted down or it is found stale.
  // Results for a chapter no longer in here are ignored.
  std::unordered_map<std::int64_t, PendingChapter> pending_;
  // The texts the run read of the chapters in batches; the tasks and the
  // checks of their results compare against them.
  results::ExpectedChapters baselines_;
  std::vector<results::ChapterResult> deferred_;
  // Set by count_down alone: chapters stored without a model read do not make run() answer true.
  bool stored_ = false;

  // Every book step of the tasks and the commits goes through the run's
  // book guard.
  static results::WithOpenBook book_work(RunContext& ctx) {
    // Captures the context by reference and is called from the batch tasks too, so the context
    // must outlive them.
    return [&ctx](const results::BookWork& step) -> std::expected<void, AppError> {
      return with_run_book(ctx, [&](db::Connection& conn) { return step(conn); });
    };
  }

  // The commits keep their own first failure; it becomes the run's unless
  // the run already has one.
  void take_commit_failure() {
    if (auto text = commits_.failure_text()) store_run_error(ctx_, std::move(*text));
  }

  static results::ChapterResult chapter_result(const ExtractionTask& task,
                                               std::vector<results::ChapterObservation> changes,
                                               std::vector<results::SourceItem> sources,
                                               bool model_read) {
    results::ChapterResult result;
    result.chapter = task.chapter;
    result.observations = std::move(changes);
    result.items = std::move(sources);
    result.reverify = model_read;
    return result;
  }

  // 0 stored, 1 passed over, 2 outdated or failed to store.
  int store_now(results::ChapterResult result) {
    auto code = results::commit_chapter_observations(commits_, result);
    if (!code) {
      take_commit_failure();
      return 2;
    }
    return *code;
  }

  void enter_tasks() {
    // Counts batches, not pieces, because count_down also goes by distinct chapters. A chapter
    // with two pieces in one batch and one in another gets 2; counting 3 would leave it pending
    // for good.
    std::unordered_map<std::int64_t, std::size_t> batch_counts;
    for (const auto& batch : work_.batches)
      for (const std::int64_t id : distinct_chapters(batch)) ++batch_counts[id];
    for (const ExtractionTask& task : work_.extraction_tasks) {
      if (ctx_.cancel.raised()) return;
      const std::int64_t id = task.chapter.chapter_id;
      if (const auto count = batch_counts.find(id); count != batch_counts.end()) {
        pending_[id] = PendingChapter{&task, {}, {}, count->second, false};
      } else if (defers(task)) {
        deferred_.push_back(chapter_result(task, {}, {}, false));
        progress_step(ctx_);
      } else {
        // Nothing was sent to the model for this chapter, so it is stored at once with empty
        // results and reverify off. Code 2 makes the step a failed one, while a chapter passed
        // over still counts as a good step.
        progress_step(ctx_, store_now(chapter_result(task, {}, {}, false)) == 2);
      }
    }
  }

  // A run over chosen chapters stores them all in the change commit at the end.
  static bool defers(const ExtractionTask& task) { return task.chapter.chosen_chapters_only; }

  std::optional<mentions::MentionMatcher> load_matcher() {
    mentions::MentionMatcher matcher;
    // Entities are read and the matcher built in one guarded step. On failure the rule has already
    // raised the cancel flag, and the caller skips the batches.
    auto loaded = with_run_book(ctx_, [&](db::Connection& conn) -> std::expected<void, AppError> {
      auto entities = mentions::load_mention_entities(conn);
      if (!entities) return std::unexpected(std::move(entities.error()));
      matcher = mentions::build_mention_matcher(*entities);
      return {};
    });
    if (!loaded) {
      apply_failure_rule(ctx_, loaded.error());
      return std::nullopt;
    }
    return matcher;
  }

  void run_batches(const mentions::MentionMatcher& matcher) {
    // Filled before the first task starts and not changed afterwards, since the tasks hold a
    // reference to it and no lock guards it here.
    for (const auto& [id, chapter] : pending_)
      baselines_.emplace(id, results::ChapterRead{shared_buffer(chapter.task->chapter.text),
                                                  chapter.task->chapter.ignore_generation});
    results::RequestSlots slots;
    const results::ExtractShared shared{
        slots,      ctx_.cancel, book_work(ctx_),         *ctx_.client,
        baselines_, matcher,     work_.custom_categories, ctx_.stop};
    FinishedQueue finished;
    const std::size_t count = work_.batches.size();
    // Declared after the queue, the slots and the shared block, so on leaving the scope the
    // threads are joined before what they refer to is destroyed. The vector has its full size from
    // the start, and each batch has its own place in it.
    std::vector<std::jthread> tasks(count);
    std::size_t spawned = 0;
    std::size_t running = 0;
    // Each batch moves into its task: the phase reads a batch only once.
    auto spawn_next = [&] {
      const std::size_t index = spawned++;
      ++running;
      tasks[index] = std::jthread(
          [&finished, &shared, index, batch = std::move(work_.batches[index])]() mutable {
            // Each task must push exactly one Finished, also when the batch throws; otherwise
            // running would never reach 0 and pop would wait forever. An exception leaving the
            // thread would end the program.
            Finished done{index, std::nullopt};
            try {
              done.result = results::run_extract_batch(std::move(batch), shared);
            } catch (...) {
              done.result.reset();
            }
            finished.push(std::move(done));
          });
    };
    while (spawned < count && running < kLiveBatchTasks) spawn_next();
    // With 40 batches, 16 start at once and each finished one lets the next begin. After a cancel
    // the loop still takes in the tasks already running, so usage they report can be recorded.
    while (running > 0) {
      Finished next = finished.pop();
      --running;
      tasks[next.batch].join();
      handle(next);
      // A cancelled run starts nothing more: tasks not yet spawned would
      // only end as skipped.
      if (ctx_.cancel.raised()) slots.close();
      while (spawned < count && running < kLiveBatchTasks && !ctx_.cancel.raised()) spawn_next();
    }
  }

  void handle(Finished& next) {
    // The task threw, so its batch is gone and its chapters cannot be counted down. They stay
    // pending and finish() drops them unstored.
    if (!next.result) {
      progress_step(ctx_, true);
      return;
    }
    results::BatchResult& result = *next.result;
    if (!result) {
      // No progress step follows, because the rule raises the cancel flag for every AppError and
      // the run is ending.
      apply_failure_rule(ctx_, result.error());
      return;
    }
    if (!*result) return;  // skipped
    process(**result);
  }

  void process(results::BatchOutcome& batch) {
    // Taken before stale pieces are dropped, so the job row names the chapters the batch came back
    // with. A batch without pieces is recorded as 0 to 0.
    const std::int64_t first = batch.pieces.empty() ? 0 : batch.pieces.front().chapter_id;
    const std::int64_t last = batch.pieces.empty() ? 0 : batch.pieces.back().chapter_id;

    results::StaleChapters checked;
    // The book is not locked while the model works, so a chapter may have been edited since it was
    // read. This compares the batch's chapters with the texts in baselines_ before anything is
    // kept.
    auto fresh = with_run_book(ctx_, [&](db::Connection& conn) -> std::expected<void, AppError> {
      auto stale = results::stale_chapters_in_batch(conn, batch.pieces, baselines_);
      if (!stale) return std::unexpected(std::move(stale.error()));
      checked = std::move(*stale);
      return {};
    });
    if (!fresh) {
      apply_failure_rule(ctx_, fresh.error());
      return;
    }

    bool marked = false;
    drop_stale_pieces(batch, checked);
    for (const auto* reported : {&checked, &batch.stale_chapters})
      for (const auto& [id, freshness] : *reported) {
        // Taking the chapter out of pending_ discards what earlier batches gathered for it, and
        // batches still to come find nothing to add to. A freshness of 2 also marks this step as
        // failed.
        pending_.erase(id);
        if (freshness == 2) marked = true;
      }

    bool batch_failed = false;
    // A request dropped by a cancel from outside ends as a stopped batch.
    if (batch.failure && !call_abandoned(ctx_)) {
      // Applied before the job is recorded: the first error is kept, so a provider failure that
      // stops the run is not hidden by an insert that fails afterwards. The raised flag does not
      // prevent the insert, as with_run_book does not look at it.
      apply_failure_rule(ctx_, *batch.failure);
      record_ai_job(ctx_, first, last, false, batch.failure->diagnostic(), batch.usage, batch.hold);
      marked = true;
      batch_failed = true;
    } else if (!batch.replied) {
      const llm::TokenUsage& u = batch.usage;
      // A stopped batch gets a row only if it used tokens. Its chapters are not counted down, so
      // they remain pending and are not stored.
      if (u.cache_hit != 0 || u.cache_miss != 0 || u.output != 0)
        record_ai_job(ctx_, first, last, false, kStoppedNote, batch.usage, batch.hold);
      if (!ctx_.cancel.raised()) progress_step(ctx_, marked);
      return;
    } else {
      // Only the check made just now decides this, not the chapters the task itself reported. One
      // stale chapter is enough to replace the note and clear the brief of every item in the
      // batch.
      const bool stale = !checked.empty();
      std::string note;
      if (stale) {
        for (lore::Found& item : batch.items) item.brief.clear();
        note = kStaleNote;
      } else {
        note = results::items_result_json(batch.items);
      }
      // Recorded as done even when stale, since the model did answer and its usage has to appear
      // in a row.
      record_ai_job(ctx_, first, last, true, note, batch.usage, batch.hold);
      distribute(batch, stale);
    }

    // Goes over the pieces left after the stale ones were dropped. However many chapters finish
    // here, the batch makes one progress step, failed if anything marked it.
    for (const std::int64_t id : distinct_chapters(batch.pieces))
      if (count_down(id, batch_failed) == 2) marked = true;
    progress_step(ctx_, marked);
  }

  static void drop_stale_pieces(results::BatchOutcome& batch,
                                const results::StaleChapters& checked) {
    if (checked.empty()) return;
    std::vector<ExtractionPiece> pieces;
    std::vector<std::optional<std::string>> names;
    // Names belong to pieces by index, so both lists are filtered together. A names list that is
    // too short is filled up with empty entries: pieces of chapters 3, 4, 4 with names A, B and
    // chapter 3 stale become 4, 4 with B and none.
    auto& nearby = batch.context.nearby_names;
    for (std::size_t i = 0; i < batch.pieces.size(); ++i) {
      if (checked.contains(batch.pieces[i].chapter_id)) continue;
      pieces.push_back(std::move(batch.pieces[i]));
      names.push_back(i < nearby.size() ? std::move(nearby[i]) : std::nullopt);
    }
    batch.pieces = std::move(pieces);
    nearby = std::move(names);
  }

  // The index of a custom category in the book's list, or none.
  std::optional<std::size_t> category_index(std::string_view type) const {
    const auto& categories = work_.custom_categories;
    for (std::size_t i = 0; i < categories.size(); ++i)
      if (categories[i].id == type) return i;
    return std::nullopt;
  }

  // A chapter read whole only for new categories keeps what lies in its
  // changed regions and whatever is of a new category.
  bool keeps(const PendingChapter& chapter, const results::ChapterObservation& change) const {
    if (chapter.task->scope != 1) return true;
    // A change without a known position cannot be placed in a changed region and is dropped.
    // Unlike the overload for sources, this one makes no exception for new categories.
    if (!change.source_start) return false;
    return std::ranges::any_of(
        chapter.task->chapter.delta().new_changed,
        [&](const text::ByteRange& r) { return in_range(r, *change.source_start); });
  }
  bool keeps(const PendingChapter& chapter, const results::SourceItem& source) const {
    if (chapter.task->scope != 1) return true;
    const auto index = category_index(source.payload.kind);
    // Categories from first_new_category on count as new: with a value of 2, items of the
    // categories at index 2 and 3 are kept wherever they lie. A kind missing from the list has no
    // index and must overlap a changed region.
    if (index && static_cast<std::int64_t>(*index) >= chapter.task->first_new_category) return true;
    return std::ranges::any_of(chapter.task->chapter.delta().new_changed,
                               [&](const text::ByteRange& r) {
                                 return overlaps(r, source.source_start, source.source_end);
                               });
  }

  void distribute(const results::BatchOutcome& batch, bool stale) {
    std::unordered_map<std::int64_t, bool> located_only;
    for (const auto& [id, chapter] : pending_)
      located_only.emplace(id, chapter.task->located_values_only);
    results::LocatedItems located = results::locate_extracted_items(
        {batch.items, batch.pieces, batch.context.nearby_names, stale, located_only});
    for (results::ChapterObservation& change : located.observations) {
      const auto chapter = pending_.find(change.chapter_id);
      // Drops results for chapters that went stale or are otherwise no longer pending, then those
      // outside the chapter's scope.
      if (chapter == pending_.end() || !keeps(chapter->second, change)) continue;
      chapter->second.changes.push_back(std::move(change));
    }
    for (results::SourceItem& source : located.sources) {
      const auto chapter = pending_.find(source.chapter_id);
      if (chapter == pending_.end() || !keeps(chapter->second, source)) continue;
      chapter->second.sources.push_back(std::move(source));
    }
  }

  // One batch of the chapter came back. At the last one the chapter is
  // stored, deferred or dropped; answers the store's code, or 0.
  int count_down(std::int64_t id, bool batch_failed) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return 0;
    PendingChapter& chapter = found->second;
    // One failed batch spoils the whole chapter, but it stays in the map until its other batches
    // are back. With two batches, the failed one takes outstanding from 2 to 1, and the next takes
    // it to 0, where the chapter is dropped.
    if (batch_failed) chapter.failed = true;
    if (--chapter.outstanding > 0) return 0;
    // Moved out before the erase, because chapter refers to the map entry and would dangle after
    // it.
    PendingChapter done = std::move(chapter);
    pending_.erase(found);
    if (done.failed) return 0;
    auto result =
        chapter_result(*done.task, std::move(done.changes), std::move(done.sources), true);
    if (defers(*done.task)) {
      deferred_.push_back(std::move(result));
      return 0;
    }
    const int code = store_now(std::move(result));
    if (code == 0) stored_ = true;
    return code;
  }

  bool finish() {
    // Chapters still pending lost a batch on the way and are not stored.
    pending_.clear();
    // Without a selection the scope stays empty; otherwise it lists the selected chapters, with
    // the set sorting their ids and removing repeats.
    std::optional<results::ChangeScope> scope;
    if (work_.selection) {
      std::set<std::int64_t> ids;
      for (const auto& [id, read] : work_.selection->chapters) ids.insert(id);
      scope = results::id_set_json(std::move(ids));
    }
    // Chapters outdated in earlier stores were already counted as failed steps, so only the rise
    // during this commit is added: 3 before and 5 after add 2.
    const std::int64_t outdated_before = commits_.outdated();
    auto committed = results::commit_detected_changes(commits_, scope, deferred_);
    deferred_.clear();
    if (!committed) take_commit_failure();
    ctx_.failed += static_cast<std::uint64_t>(commits_.outdated() - outdated_before);
    // An error from the commit does not undo the answer: chapters stored earlier from model
    // replies still make it true, and the later phases rely on that.
    return (committed && *committed) || stored_;
  }
};

}  // namespace

bool run_extract_phase(RunContext& ctx, PreparedRun& work) { return ExtractPhase(ctx, work).run(); }

}  // namespace quillstead::ai::run
