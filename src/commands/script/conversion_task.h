// The background task of one conversion: it works the jobs in order, makes
// the chapter of every later job, collects the failures of planned
// episodes, runs the finish step after each of them and at the end settles
// the run and tells the page. A cancel on the run's channel drops it at
// once; the canceller settles then.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/script/conversion_prep.h"
#include "convert/run_state.h"
#include "llm/provider.h"
#include "platform/shell.h"

namespace quillstead::convert {

struct ConversionTask {
  platform::Shell* shell = nullptr;
  std::string book_path;
  std::shared_ptr<const RunShared> shared;
  ai::llm::SharedProvider provider;
  std::vector<commands::ConversionJob> jobs;
  std::int64_t first_chapter = 0;
};

// Runs the task on the calling thread to its end.
void run_conversion_task(ConversionTask task);

// On a thread of its own: the run waits on the model for minutes. A task
// that cannot start settles its run with the reason.
void spawn_conversion_task(ConversionTask task);

}  // namespace quillstead::convert
