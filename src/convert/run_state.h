// The open book's screenplay conversion slot: the message of the last settled
// run and, while one works, the running conversion with its draft connection,
// its episodes, its counters and the record it shares with its task. Read and
// written only under the book lock; `OpenBook::script_run` points at it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/run_reads.h"
#include "convert/undo_restore.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "llm/provider.h"
#include "lore_sync/dirad_copy.h"
#include "runtime/watch.h"
#include "screenplay/plan_record.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"
#include "script_weave/weave_context.h"
#include "work/open_book.h"

namespace quillstead::convert {

inline constexpr std::string_view kRunBusyText = "还有剧本正在生成，请等它结束或先取消";
inline constexpr std::string_view kEpisodeBusyText = "这一集正在生成，请等它结束或先取消";
inline constexpr std::string_view kCancelledText = "已取消生成。";
inline constexpr std::string_view kProgressEvent = "script:progress";
inline constexpr std::string_view kSceneReadyEvent = "script:scene-ready";

// What the run and its task share, read-only once the start made it; the
// run compares handles to this record to tell its own run from a newer one.
struct RunShared {
  std::optional<ai::script_weave::DiradWeaveContext> weave;
  std::optional<std::vector<script::EpisodePlan>> plan;  // planned episodes, in plan order
  std::optional<lore_sync::DiradSettingSnapshot> dirad_snapshot;
  std::optional<screenplay::Proposal> proposal;  // the architecture the author confirmed
  runtime::WatchSender<bool> cancel;             // true once the run is cancelled
  std::int64_t run_id = 0;
  std::int64_t draft_id = 0;
  bool single_scene = false;
  bool review_outline = false;  // new episodes stop at their outline for the author
  // What the run's paid calls booked, at the prices of its client: the
  // settled outcome tells the author.
  ai::llm::UsageTally usage;
  ai::llm::PriceTriple prices{};
};

// "本次已记费用 ¥0.0012。" for `cost` billionths of a yuan, to four decimals
// (two at least); "本次没有记入费用。" for none.
std::string booked_text(std::uint64_t cost);

// The batch line of a run of several items: unit 0 counts episodes ("集"),
// 1 scene outlines ("份场景大纲"), 2 means no batch line.
struct RunBatch {
  std::int64_t run_id = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint8_t unit = 2;
  friend bool operator==(const RunBatch&, const RunBatch&) = default;
};

// Where the run stands in the episode it works on: phase "outline", "scenes"
// or "scene" (a single-scene rewrite).
struct RunStatus {
  std::string phase;
  std::int64_t run_id = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const RunStatus&, const RunStatus&) = default;
};

struct ActiveRun {
  std::vector<std::int64_t> episodes;  // one chapter per planned episode, in plan order
  std::optional<script::ConversionUndo> undo;
  RunBatch batch;
  std::shared_ptr<const RunShared> shared;
  RunStatus progress;
  std::int64_t current_episode = 0;
  bool current_written = false;
  bool written_back = false;  // the run's one-time write-back of plan and cards is done
  // The episode whose own commit made it 'ready' and noted it in the undo
  // record: finishing it again would write the same rows.
  std::int64_t finished_episode = 0;
  std::optional<db::Connection> connection;  // the draft file, the run's own
  RunReads kept;                             // read once per run, kept true by its checks
};

// The message of the last settled run for the screenplay page.
struct RunOutcome {
  bool episode_only = false;
  std::int64_t episode_id = 0;
  std::string message;
  std::int64_t draft_id = 0;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

}  // namespace quillstead::convert

namespace quillstead::work {

struct ScriptRun {
  std::optional<convert::RunOutcome> outcome;
  std::optional<convert::ActiveRun> run;
  // What the book's prunings of safety copies have read, for the next.
  convert::CopyIdentities backup_copies;
};

}  // namespace quillstead::work

namespace quillstead::convert {

// The book's slot, made empty on first use.
work::ScriptRun& script_run_slot(work::OpenBook& book);
// The running conversion of the book, if any.
const ActiveRun* active_run(const work::OpenBook& book);
ActiveRun* active_run(work::OpenBook& book);
inline bool run_active(const work::OpenBook& book) { return active_run(book) != nullptr; }

// Refuses a write into a chapter the running conversion of `draft_id` is
// generating (its current episode or one of its planned episodes). Whole-draft
// commands pass the run's current episode: `busy_draft_error`.
std::optional<AppError> episode_busy_error(const work::OpenBook& book, std::int64_t draft_id,
                                           std::int64_t chapter_id);
std::optional<AppError> busy_draft_error(const work::OpenBook& book, std::int64_t draft_id);

// One novel chapter in the order of the conversion progress.
struct ProgressChapter {
  std::string title;
  std::int64_t id = 0;
  std::uint64_t ordinal = 0;  // 1-based among the novel's live chapters
  std::int64_t word_count = 0;
  friend bool operator==(const ProgressChapter&, const ProgressChapter&) = default;
};

// How far a screenplay draft's conversion of the novel has come.
struct ConversionProgress {
  std::optional<ProgressChapter> converted;
  std::vector<ProgressChapter> remaining;
  std::optional<ProgressChapter> blocked;
  std::uint64_t total_remaining = 0;
  std::uint64_t next_episode = 1;
  std::optional<script::Fidelity> fidelity;
  screenplay::Grouping grouping = screenplay::Grouping::Story;
  bool review_outline = true;
  friend bool operator==(const ConversionProgress&, const ConversionProgress&) = default;
};

}  // namespace quillstead::convert
