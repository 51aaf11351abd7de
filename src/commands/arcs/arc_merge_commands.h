// Merging arcs and its undo, deleting or restoring several arcs at once, and
// the first mention of a card among chosen chapters.
#pragma once

#include <cstdint>
#include <span>

#include "lib/dispatch.h"
#include "work/issued_records.h"

namespace quillstead::commands {

// An arc a merge folded that the author restores by hand spends that merge's
// undo record: deleted again later, the arc would look folded by the merge
// while it is the author's deletion, which the undo would take back.
void forget_merges_folding(work::IssuedRecords& issued, std::span<const std::int64_t> arc_ids);

void register_arc_merge_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
