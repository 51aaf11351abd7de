// The background task of a foreshadow scan: it cuts the chosen chapters,
// asks the model window by window and then for the clues of every reveal,
// stores the new report under the open-book lock, and ends by emptying the
// job slot. It answers no command; the page polls the job's progress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foreshadow_scan/clue_search.h"
#include "foreshadow_scan/source/picked_chapters.h"
#include "llm/provider.h"
#include "runtime/guarded.h"
#include "work/open_book.h"

namespace quillstead::ai::foreshadow {

using BookSlot = runtime::Guarded<std::unique_ptr<work::OpenBook>>;

struct ScanTaskInputs {
  BookSlot* book_slot = nullptr;
  std::string book_path;
  work::BookToken book_token;
  std::shared_ptr<work::ScanJob> job;
  // The scan begun before this one, if it may still run: it is cancelled and
  // waited for before this one sends anything.
  std::shared_ptr<work::ScanJob> previous;
  PickedChapters run;
  llm::SharedProvider client;  // metered
  std::function<bool()> ai_enabled;
};

void run_foreshadow_scan(ScanTaskInputs inputs);

// What the page shows of a failed pass over `chapter_count` chapters.
std::string scan_failure_message(const ScanFailure& failure, std::size_t chapter_count);

}  // namespace quillstead::ai::foreshadow
