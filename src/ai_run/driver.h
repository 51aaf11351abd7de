// The task of one organise run: it works through the phases of the prepared
// run in their fixed order, talks to the model only through the run's
// metered client, keeps the registry's progress current and at the end
// leaves the run's summary as the registry's last run.
#pragma once

#include <cstdint>
#include <string>

#include "ai_run/context.h"
#include "ai_run/prepare.h"
#include "ai_run/registry.h"
#include "llm/metered_client.h"
#include "llm/provider.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

namespace quillstead::ai::run {

// Everything the run task owns; moved into it by `spawn_ai_run`.
struct RunTask {
  platform::Shell* shell = nullptr;  // reaches the application state
  ProgressEmitter emitter;           // also the opening of the book the run belongs to
  std::string book_path;
  llm::SharedProvider client;  // the run's metered client
  llm::SpendMeter meter;       // where the client books its spend
  runtime::CancelFlag cancel;  // shared with the registry
  std::uint64_t run_id = 0;
  PhaseStart start;  // the first phase and total, as registered
  PreparedRun work;
};

// Starts the run detached; nothing waits for it. The run's end is recorded
// in the registry.
void spawn_ai_run(RunTask task);

// The whole run on the calling thread. Never fails as a whole: failures go
// through the failure rule and the run still ends with its summary, which is
// also what the registry keeps as the last run.
LastRunSummary run_ai_organise(RunTask task, BookSlot& book_slot, RegistrySlot& registry);

}  // namespace quillstead::ai::run
