// The start of a novel-to-screenplay conversion: the estimate's ticket and
// the run permit are checked and spent, the jobs prepared, a safety copy of
// the draft file taken (before the book lock) for a chapter conversion, the
// episodes and settings written, the run installed in the book's slot and
// its task spawned. Answers the first episode as the page shows it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "error/app_error.h"
#include "platform/shell.h"
#include "screenplay/plan_record.h"

namespace quillstead::convert {

struct StartArgs {
  std::string book_path;
  std::int64_t active_draft = 0;
  screenplay::Target target;
  std::uint64_t ticket = 0;
  std::uint64_t permit = 0;
};

// The episode answer's JSON text.
std::expected<std::string, AppError> start_script_conversion(platform::Shell& shell,
                                                             const StartArgs& args);

}  // namespace quillstead::convert
