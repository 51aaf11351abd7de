// The retry marks a run writes for the chapters it is about to send for
// settings or for arcs: should the run not get its answer stored, the mark
// says which text is still owed an analysis.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "arc_stage/run_helpers.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::run {

using arcs::stage::BaselineStage;
using arcs::stage::PlannedChapter;

// "settings" for the extraction, "arcs" for the arc stage.
std::string_view retry_part_text(BaselineStage part);

// One mark per chapter that still reads as planned, all in one transaction;
// a failure rolls the whole list back. An empty list opens no transaction.
// `read_at`: where the book stood when the items' texts were read; while it
// stands there still, the chapters are not read again.
std::expected<void, AppError> mark_part_retries(BaselineStage part, db::Connection& conn,
                                                const std::vector<PlannedChapter>& items,
                                                const db::ChangeMark& read_at = {});

}  // namespace quillstead::ai::run
