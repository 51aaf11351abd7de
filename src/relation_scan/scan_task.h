// The background task of a relation scan batch: the driver runs, then the
// batch's end is settled in the book's slot, only while the slot still
// holds this run of this opening of the book; a cancel, a stop of the
// book's generation or another book that got there first leaves it alone.
#pragma once

#include "relation_scan/driver.h"

namespace quillstead::ai::relations {

// The state the status takes once the driver ended.
void settle_relation_scan(const RelationScanJob& job,
                          const std::expected<ScanOutcome, AppError>& end);

void run_relation_scan_task(const RelationScanJob& job);

}  // namespace quillstead::ai::relations
