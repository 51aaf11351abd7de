// The relation scan's commands: its status and cancel, the estimate with its
// ticket, the start that redeems ticket and permit, and the batch undo.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lib/dispatch.h"
#include "work/relation_scan.h"

namespace quillstead::commands {

void register_relation_scan_commands(lib::CommandTable& table);

// Takes back the batch's automatic writes, newest first, in one
// transaction: an entry whose relation changed since is skipped and counted.
// (restored, skipped) by distinct key; the list is emptied once committed.
std::expected<std::pair<std::uint64_t, std::uint64_t>, AppError> undo_scan_batch(
    db::Connection& conn, std::vector<work::ScanUndoEntry>& undo);

}  // namespace quillstead::commands
