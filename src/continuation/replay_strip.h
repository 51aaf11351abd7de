// The replayed spans cut out of a kept continuation. Only a replay this
// book's guard reported to the page, unused, is honoured, and only over the
// recovery row that still holds the text it was reported for.
#pragma once

#include <cstdint>
#include <expected>

#include "context/recovery_records.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "runtime/wall_clock.h"
#include "work/issued_records.h"

namespace quillstead::continuation {

// The candidate as it comes back without a replay; otherwise the recovery the
// replay was issued with, its spans cut and its text checked again, stored
// over its row (no row of that request stores nothing) and the replay spent.
std::expected<context::Recovery, AppError> strip_replay(db::Connection& conn,
                                                        work::IssuedRecords& issued,
                                                        std::int64_t chapter_id,
                                                        const context::Recovery& candidate,
                                                        const runtime::WallClock& clock);

}  // namespace quillstead::continuation
