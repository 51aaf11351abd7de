// Renaming the picked places of a card's old name through the book, and the
// chapter write that the rename and its undo share. Everything runs inside
// the caller's write transaction and never begins, commits or rolls back: a
// failure leaves the caller to roll back, so no chapter stays half renamed.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/name_replacement.h"
#include "rename/rename_records.h"

namespace quillstead::rename {

inline constexpr std::string_view kTextChangedSincePreview =
    "正文在预览之后又改过了，请重新预览一次";
inline constexpr std::string_view kRenameSnapshotReason = "rename";
inline constexpr int kRenameSnapshotsKept = 5;

struct RenameOutcome {
  RenameUndo undo;
  std::uint64_t chapters = 0;  // chapters whose text changed
  std::uint64_t replaced = 0;  // distinct picks replaced
};

// Replaces exactly the picked places (each must still be an occurrence of the
// trimmed old name as a mention of the card, else the whole rename fails with
// kTextChangedSincePreview), keeps a 'rename' snapshot of every changed
// chapter and re-indexes their mentions. The card row is not touched; the
// undo record is stamped with the book and the card as they stand.
// `begun` is the caller's change mark taken right after its transaction
// began, if it has one: while the transaction has changed nothing since, the
// older 'rename' snapshots are found on a reader beside the caller's
// connection, which reads the file's pages from its mapping.
std::expected<RenameOutcome, AppError> apply_rename(db::Connection& conn, std::int64_t entity_id,
                                                    std::string_view from, std::string_view to,
                                                    std::span<const RenamePick> picks,
                                                    const db::ChangeMark& begun = {});

// The state of the card rows an undo writes, as they stand: FNV-1a over the
// card's id, type, creation time, name and aliases (in stored order), each
// with its length, as 16 hex digits; none for a deleted or missing card. The
// id and creation time set the card apart from any other of the same name.
std::expected<std::optional<std::string>, AppError> rename_card_hash(db::Connection& conn,
                                                                     std::int64_t entity_id);
// The book's work_id; empty in a book that has none.
std::expected<std::string, AppError> load_work_id(db::Connection& conn);

// Writes the book's work_id and the card's hash as they stand now into the
// record; the last step of whatever renames and edits the card.
std::expected<void, AppError> stamp_rename_undo(db::Connection& conn, RenameUndo& undo);

// Writes `new_text` over the chapter and carries what rests on its text: word
// count and foreshadow anchors always; in the main draft also the analysis
// data (exactly through `replacement` when given), the stage structure and
// the change status.
std::expected<void, AppError> store_renamed_chapter(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::optional<lore::NameReplacement>& replacement);

// The ids as a JSON array, for "json_each".
std::string chapter_ids_json(std::span<const std::int64_t> ids);

// The chapters among `ids_json` on whose text more than the word count
// rests: an analysis baseline, a stage structure, an ignored edit, an arc
// text or a foreshadow anchor. Those go through store_renamed_chapter; for
// any other the carries find nothing, and store_plain_renamed_chapter writes
// what they would leave.
std::expected<std::unordered_set<std::int64_t>, AppError> chapters_with_carried_data(
    db::Connection& conn, const std::string& ids_json);
// `words` is the new text's text::count_visible_chars.
std::expected<void, AppError> store_plain_renamed_chapter(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::int64_t draft_id,
                                                          std::string_view new_text,
                                                          std::int64_t words);

// A chapter written as store_plain_renamed_chapter writes it, with what its
// row held before: a column that keeps its value is left out of the write,
// as writing an indexed column costs its index entries even when the value
// stays the same.
struct PlainChapterWrite {
  std::int64_t chapter_id = 0;
  bool main_draft = false;
  std::string_view new_text;
  std::int64_t words = 0;  // text::count_visible_chars(new_text)
  std::int64_t words_before = 0;
  bool new_before = false;  // its change_status was 'new'
};
// The same writes for many chapters, one prepared statement for them all,
// in no particular order among them.
std::expected<void, AppError> store_plain_renamed_chapters(
    db::Connection& conn, std::span<const PlainChapterWrite> writes);

// Keeps the newest kRenameSnapshotsKept 'rename' snapshots by id of each
// chapter in `chapter_ids`.
std::expected<void, AppError> prune_rename_snapshots(db::Connection& conn,
                                                     std::span<const std::int64_t> chapter_ids);

// The ids of the 'rename' snapshots of each chapter, ascending.
using RenameSnapshotIds = std::unordered_map<std::int64_t, std::vector<std::int64_t>>;
// Those of the chapters `sorted_ids` (ascending) as the file holds them
// committed, read on a reader connection beside `conn`; none when no reader
// can read the file now. The table has no index on its chapter, so this is
// a walk of all of it, which a reader makes from the file's mapping.
std::optional<RenameSnapshotIds> committed_rename_snapshots(
    db::Connection& conn, std::span<const std::int64_t> sorted_ids);
// The same pruning as prune_rename_snapshots, for chapters whose 'rename'
// snapshots are `older` (as committed before this transaction) and the one
// in `added` each.
std::expected<void, AppError> prune_rename_snapshots(
    db::Connection& conn, const RenameSnapshotIds& older,
    const std::unordered_map<std::int64_t, std::int64_t>& added);

// The state of a renamed chapter: FNV-1a over "4", a line feed and the text,
// then a NUL byte and the script lines when the column is not NULL. 16
// lower-case hex digits; without lines it is the text's fingerprint.
std::string rename_after_hash(std::string_view text,
                              const std::optional<std::string>& script_lines);

// A chapter id with its text as the rename or undo left it.
using ChapterText = std::pair<std::int64_t, std::string>;
// The mention rows of each chapter from its new text, with one matcher over
// the cards as they stand now.
std::expected<void, AppError> reindex_renamed_chapters(db::Connection& conn,
                                                       std::span<const ChapterText> chapters);

namespace detail {

// What the threads of one run_shared share. A helper holds it for as long
// as it runs, which may be past the call's return: the job itself is called
// only for items claimed under the lock, and the call returns once no item
// is left to claim and none claimed is still running.
struct SharedRun {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t next = 0;
  std::size_t count = 0;
  std::size_t running = 0;  // chunks claimed and not yet done
  std::exception_ptr failure;
  const void* job = nullptr;
  void (*call)(const void* job, std::size_t i) = nullptr;
};

inline void work_shared(SharedRun& run) {
  constexpr std::size_t kChunk = 16;
  std::unique_lock lock(run.mutex);
  while (run.next < run.count) {
    const std::size_t from = run.next;
    const std::size_t to = std::min(run.count, from + kChunk);
    run.next = to;
    ++run.running;
    lock.unlock();
    std::exception_ptr failed;
    try {
      for (std::size_t i = from; i < to; ++i) run.call(run.job, i);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed) {
      if (!run.failure) run.failure = failed;
      run.next = run.count;
    }
    if (--run.running == 0) run.idle.notify_all();
  }
}

}  // namespace detail

// Runs `job(i)` for every i below `count`, shared out among a few threads when
// `bytes` of text are enough to pay for starting them; `during()` runs on the
// caller's thread meanwhile, before it takes its part of the jobs. The
// caller's thread never waits for a helper that has not started: on a busy
// machine a new thread may not run for a while. The first exception a job
// throws is rethrown once no job is running.
template <class Job, class During>
void run_shared(std::size_t count, std::size_t bytes, const Job& job, During&& during) {
  constexpr std::size_t kBytesPerThread = 128 * 1024;
  const std::size_t threads = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), 4, bytes / kBytesPerThread + 1});
  if (threads <= 1 || count <= 1) {
    during();
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  auto run = std::make_shared<detail::SharedRun>();
  run->count = count;
  run->job = &job;
  run->call = [](const void* j, std::size_t i) { (*static_cast<const Job*>(j))(i); };
  // The helpers hold the run, not this frame: one that starts after the
  // call returned finds nothing left to claim.
  const auto finish = [&] {
    detail::work_shared(*run);
    std::unique_lock lock(run->mutex);
    run->idle.wait(lock, [&] { return run->running == 0; });
  };
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      std::thread([run] { detail::work_shared(*run); }).detach();
    } catch (...) {
      break;  // fewer helpers: the caller does the rest
    }
  }
  try {
    during();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (run->failure) std::rethrow_exception(run->failure);
}

template <class Job>
void run_shared(std::size_t count, std::size_t bytes, const Job& job) {
  run_shared(count, bytes, job, [] {});
}

// {"chapters","replaced","undo"} in that order.
json::OrderedJson rename_outcome_json(const RenameOutcome& outcome);

}  // namespace quillstead::rename
