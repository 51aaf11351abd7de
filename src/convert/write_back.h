// What a conversion writes into the screenplay draft besides the scenes:
// once per run, in the transaction of the first episode or scene that
// commits, the novel's settings, the person cards the plan names, the plan
// with its planned episodes and the undo counters; per episode its chapter
// text and the plan row it fulfils. Everything runs inside the caller's
// BEGIN IMMEDIATE on the run's own connection to the draft file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "convert/run_state.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore_sync/episode_sync.h"
#include "script/chapter_info.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"
#include "script/script_line.h"

namespace quillstead::convert {

inline constexpr std::string_view kPlanUnreadableText = "无法读取架构";
inline constexpr std::string_view kUnsavedText = "无法保存剧本，这次修改还未写入";
inline constexpr std::string_view kEpisodeUnreadableText = "无法读取这一集的剧本数据";
inline constexpr std::string_view kSourceChangedText = "来源章已变";

// Whether the run was started with a settings sync (it then also holds the
// undo record's backup).
bool has_setting_sync(const RunShared& shared);

std::expected<std::int64_t, AppError> count_live_people(db::Connection& conn);
std::expected<std::vector<script::ChapterInfo>, AppError> parse_chapter_info_list(
    std::string_view text);
std::expected<std::string, AppError> chapter_infos_to_json(
    const std::vector<script::ChapterInfo>& chapters);
std::expected<std::int64_t, AppError> next_plan_episode_seq(db::Connection& conn,
                                                            std::int64_t draft_id);

// The run's one-time write-back; none when skipped (no settings sync, no
// undo record, or already done). The caller notes the episode in the
// returned record, saves it and, after its commit, stores it in the run and
// sets `written_back`.
// `kept`: the setting tables' texts the signatures are read through.
std::expected<std::optional<script::ConversionUndo>, AppError> write_back_conversion(
    const ActiveRun& run, db::Connection& conn, std::int64_t chapter_id,
    const lore_sync::EpisodeSyncInput* sync, script::KeptSettingTexts* kept = nullptr);

// A commit of the run under way: the slot's run and connection, its
// BEGIN IMMEDIATE open, and the write-back done in it (`written`: the
// record it made, none when it was skipped). `settings`: the run's kept
// setting texts as this transaction reads them, the run's once it commits.
struct RunCommit {
  ActiveRun& run;
  db::Connection& conn;
  db::Transaction tx;
  std::optional<script::ConversionUndo> written;
  script::KeptSettingTexts settings;
};
// BookChanged without a run or its connection.
std::expected<ActiveRun*, AppError> running_conversion(work::ScriptRun& slot);
std::expected<RunCommit, AppError> begin_run_commit(ActiveRun& run, std::int64_t chapter_id,
                                                    const lore_sync::EpisodeSyncInput* sync);

// The finish step of a run that ended without error. BookChanged without a
// run or its connection; a single-scene run, or an episode its own commit
// already finished, only counts its batch.
std::expected<void, AppError> complete_conversion(work::ScriptRun& slot, std::int64_t chapter_id,
                                                  const lore_sync::EpisodeSyncInput* sync);

// The episode's adaptation 'ready' (when still 'generating') and, with an
// undo record, the episode noted in it with `tidied` added, and the record
// saved.
std::expected<void, AppError> mark_episode_ready(db::Connection& conn, std::int64_t chapter_id,
                                                 std::optional<script::ConversionUndo>& undo,
                                                 std::uint64_t tidied);

// Writes the episode's rendered text and lines through the chapter write
// path (nothing when both are unchanged); ChapterNotFound when not live.
std::expected<void, AppError> write_episode_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                    std::string_view text,
                                                    const std::vector<script::ScriptLine>& lines);

struct WriteBackContext {
  std::int64_t draft_id = 0;
  bool syncs_per_episode = false;  // the run has no settings sync of its own
  const lore_sync::EpisodeSyncInput* sync = nullptr;
  db::Connection* conn = nullptr;
  std::int64_t chapter_id = 0;
  const script::EpisodePlan* plan = nullptr;
  // The setting tables' texts the run keeps; none: read whole.
  script::KeptSettingTexts* kept_settings = nullptr;
};

// The plan row stored with exactly this entry's JSON becomes 'written' and
// points at the chapter; no matching row is no error.
std::expected<void, AppError> mark_plan_episode_written(const WriteBackContext& context);

// `mark_plan_episode_written`, keeping the undo record's signature true: a
// signature that matched before is refreshed after, one that did not is
// cleared, none stays none.
std::expected<void, AppError> keep_signature_across_write_back(
    std::optional<std::string>& signature, const WriteBackContext& context);

}  // namespace quillstead::convert
