// Storing a whole generated episode: in one BEGIN IMMEDIATE on the run's
// connection, the run's one-time write-back, the casts mapped and ordered,
// the chapter written, the plan row marked, the adaptation ready and the
// undo record brought up to date. The run changes only after the commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "convert/run_state.h"
#include "error/app_error.h"
#include "lore_sync/episode_sync.h"
#include "platform/shell.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"

namespace quillstead::convert {

// BookChanged when the slot holds no run or the run no connection.
std::expected<void, AppError> complete_episode(work::ScriptRun& slot, std::int64_t chapter_id,
                                               std::vector<script::Scene> scenes,
                                               const script::EpisodePlan& plan,
                                               const lore_sync::EpisodeSyncInput* sync,
                                               std::size_t tidied, const std::string& book_path);

// "script:progress" for the episode; a failure to emit is ignored.
void emit_episode_progress(platform::Shell& shell, const std::string& book_path,
                           std::int64_t draft_id, std::int64_t episode_id);

}  // namespace quillstead::convert
