// Ending a screenplay conversion: the settle step that tidies what a run
// leaves half done (empty episodes removed, unwritten ones marked, the story
// weave projection refreshed, the undo record kept valid) and leaves a short
// message for the page, and the stop that cancels a run and settles it.
// Everything here runs under the book lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "convert/run_state.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::convert {

// Takes the run out of the slot and settles it on its own connection; answers
// the episode it was working on. BookChanged without a run or connection;
// every later failure goes into the outcome message.
std::expected<std::int64_t, AppError> settle_script_run(work::ScriptRun& slot,
                                                        std::optional<std::string> message,
                                                        bool stopping);

struct StoppedRun {
  std::int64_t draft_id = 0;
  std::int64_t episode_id = 0;
};

// Cancels the running conversion and settles it with "已取消生成。"; none
// when nothing runs.
std::expected<std::optional<StoppedRun>, AppError> stop_script_run(work::ScriptRun& slot);

}  // namespace quillstead::convert
