// Starting the foreshadow scan task of the open book on a thread of its own.
#pragma once

#include <memory>
#include <string>

#include "foreshadow_scan/source/picked_chapters.h"
#include "llm/provider.h"
#include "platform/shell.h"
#include "work/open_book.h"

namespace quillstead::session {

// Detaches the task; the caller holds no lock. `previous` is the scan begun
// before `job`, which the task waits for first.
void spawn_scan_task(platform::Shell& shell, std::string book_path, work::BookToken book_token,
                     std::shared_ptr<work::ScanJob> job, std::shared_ptr<work::ScanJob> previous,
                     ai::foreshadow::PickedChapters run, ai::llm::SharedProvider client);

}  // namespace quillstead::session
