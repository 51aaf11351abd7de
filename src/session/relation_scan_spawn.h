// The settings a relation scan runs under, and starting a begun batch's
// task on a thread of its own.
#pragma once

#include <cstdint>
#include <string>

#include "llm/provider.h"
#include "platform/shell.h"
#include "relation_scan/scan_start.h"
#include "work/open_book.h"

namespace quillstead::session {

inline constexpr std::string_view kRelationScanEvent = "relations-scan-progress";

// The provider, model and AI switch the settings choose now; never fails.
work::ScanModelChoice choose_scan_model(platform::Shell& shell);

// "relations-scan-progress" with {"bookPath"} to every window; a failure to
// emit is ignored.
void emit_relation_scan_progress(platform::Shell& shell, const std::string& book_path);

// Emits the progress event, then detaches the task; the caller holds no lock.
void spawn_relation_scan(platform::Shell& shell, std::string book_path, std::int64_t draft_id,
                         work::BookToken token, ai::relations::ScanBegin begun,
                         ai::llm::SharedProvider client);

}  // namespace quillstead::session
