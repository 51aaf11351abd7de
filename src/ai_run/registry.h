// The registry of the process's one AI organise run: which book it works on,
// its cancel flag, its id and progress while it works, and the summary of the
// last finished run afterwards. The registry lock is held only for a few
// field copies and never together with anything but the book lock, which
// comes first.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "platform/shell.h"
#include "runtime/guarded.h"
#include "runtime/runtime.h"
#include "work/open_book.h"

namespace quillstead::ai::run {

inline constexpr std::string_view kRunEndingText = "上一次整理还在收尾，请过几秒再试";
inline constexpr std::string_view kChosenDuringRunText = "请等当前的 AI 整理结束，再整理选中的章节";
inline constexpr std::string_view kConfirmDuringRunText = "整理完成后再确认设定";
inline constexpr std::string_view kProgressEvent = "ai-progress";

// Replaced as a whole whenever the run reports.
struct RunProgress {
  std::string_view phase;  // a static text: "impact", "extract", "structure", "check", ...
  std::uint64_t run_id = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const RunProgress&, const RunProgress&) = default;
};

struct CurrentRun {
  std::string book_path;
  runtime::CancelFlag cancel;
  // Requested with the cancel from outside the run (the stop button, the
  // book closing, the program quitting), so a request in flight is dropped
  // instead of waited for. The run's own failures only raise the flag: the
  // replies already on their way are still booked.
  std::stop_source stop;
  std::uint64_t run_id = 0;
  RunProgress progress;
  // The detected changes are taken as stored, not recomputed, while true.
  bool skip_change_refresh = false;
};

struct LastRunSummary {
  std::string book_path;
  std::optional<std::string> error;
  std::uint64_t run_id = 0;
  std::uint64_t failed = 0;
  std::uint64_t structures = 0;
  std::uint64_t primary_structures = 0;
  std::uint64_t moods = 0;
  std::uint64_t structures_failed = 0;
  std::uint64_t moods_failed = 0;
  std::uint64_t settings_chapters = 0;
  std::uint64_t settings_failed = 0;
  std::uint64_t arc_chapters = 0;
  std::uint64_t arc_failed = 0;
  std::uint64_t arcs = 0;
  std::uint64_t arc_proposals = 0;
  bool cancelled = false;
  bool skip_change_refresh = false;
  friend bool operator==(const LastRunSummary&, const LastRunSummary&) = default;
};

struct AiRunRegistry {
  std::optional<CurrentRun> current;
  std::optional<LastRunSummary> last;
  std::uint64_t run_counter = 0;  // the last id handed out
};

using RegistrySlot = runtime::Guarded<AiRunRegistry>;

// What registration needs to know of a prepared run.
struct RunWork {
  std::uint64_t impact_checks = 0;
  std::uint64_t extraction_tasks = 0;
  std::uint64_t extract_steps = 0;  // count_extract_steps of the tasks and batches
  std::uint64_t structure_tasks = 0;
  std::uint64_t changes_to_check = 0;
  std::uint64_t arc_tasks = 0;
  bool chosen_chapters = false;    // false: a whole-book run
  bool settings_prepared = false;  // the settings module has work in the run
};

// The first phase with work and its total, as the run starts in it.
struct PhaseStart {
  std::string_view phase;
  std::uint64_t total = 0;
  friend bool operator==(const PhaseStart&, const PhaseStart&) = default;
};
PhaseStart first_phase(const RunWork& work);

// Changes are checked in batches of this many.
inline constexpr std::uint64_t kChangesPerCheck = 15;

// Every extraction task and batch is a step, except that a chapter whose
// pieces went into batches counts only as its batches: tasks + batches −
// distinct chapters among the batches' pieces.
std::uint64_t count_extract_steps(std::uint64_t tasks, std::uint64_t batches,
                                  std::span<const std::int64_t> batch_piece_chapters);

struct RegisteredRun {
  runtime::CancelFlag cancel;
  std::uint64_t run_id = 0;
};

// The new current run, or none when a whole-book run of this book already
// works; refuses while a run of another book or a cancelled run is current
// and when chosen chapters would wait on a run of this book.
std::expected<std::optional<RegisteredRun>, AppError> begin_ai_run(RegistrySlot& registry,
                                                                   std::string_view book_path,
                                                                   const RunWork& work);

struct RunSnapshot {
  std::optional<RunProgress> running;
  std::optional<LastRunSummary> last;
};

// Copies of what belongs to `book_path` (compared byte for byte).
RunSnapshot ai_run_snapshot(RegistrySlot& registry, std::string_view book_path);

// Whether a run of `book_path` (byte for byte) is current and not cancelled.
bool book_run_works(RegistrySlot& registry, std::string_view book_path);

// Whether the review commands take the book's detected changes as stored:
// the current run's flag while a run of the book works, else its last run's.
// Paths compare part by part, as the book check compares them.
bool ai_run_blocks_review(RegistrySlot& registry, std::string_view book_path);
bool run_blocks_review(const AiRunRegistry& registry, std::string_view book_path);

// Refuses confirmations while the current run works on `book_path`; a run of
// another book does not stand in the way. The caller holds the lock.
std::expected<void, AppError> check_no_run_of_book(const AiRunRegistry& registry,
                                                   std::string_view book_path);

// Replaces the current run's progress; nothing without a current run.
void publish_run_progress(RegistrySlot& registry, const RunProgress& progress);

// Raises the current run's flag when it works on `book_path` (byte for byte)
// and drops its requests in flight.
void cancel_book_run(RegistrySlot& registry, std::string_view book_path);
// Raises the current run's flag whatever its book and drops its requests in
// flight. The caller holds the lock.
void cancel_current_run(AiRunRegistry& registry);

// The token that drops run `run_id`'s requests; one never requested when
// that run is not current.
std::stop_token run_stop_token(RegistrySlot& registry, std::uint64_t run_id);

// Takes the current run out and keeps `summary` as the last run, with the
// current run's path and review flag. Nothing without a current run.
void finish_ai_run(RegistrySlot& registry, LastRunSummary summary);

// What the run announces its changes with: the shell, the book path as the
// start received it, and the opening of the book the run belongs to.
struct ProgressEmitter {
  platform::Shell* shell = nullptr;
  std::string book_path;
  work::BookToken book_token;
};

// "ai-progress" with {"bookPath"} to every window; a failure is ignored.
void emit_ai_progress(const ProgressEmitter& emitter);

}  // namespace quillstead::ai::run
