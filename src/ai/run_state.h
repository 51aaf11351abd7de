// The AI bookkeeping kept in AppState: issued run permits and the registry of
// the analysis run. The language-model and analysis code build on these.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "ai/llm/permits.h"
#include "runtime/runtime.h"

namespace quillstead::ai {

// The key state: issued run permits and the last key check.
using AiPermits = llm::KeyState;

struct AiRun {
  std::string book_path;
  std::uint64_t run_id = 0;
  std::string phase;
  double progress = 0;
  std::uint32_t failures = 0;
  std::int64_t spent = 0;
  // The run's results are to be taken as stored, without the stale check.
  bool skip_change_refresh = false;
  runtime::CancelFlag cancel;
};

struct AiRunRegistry {
  std::optional<AiRun> current;
  std::optional<AiRun> last;
  std::uint64_t counter = 0;  // a new run takes counter + 1
};

}  // namespace quillstead::ai
