// Carrying a chapter's earlier results onto its edited text once the model
// certified that a small edit leaves them as they are: the extraction
// baseline with its candidate sources and observations, the arc analysis
// with its pending proposals, and the stored stages and reader moods. Each
// part is carried in a transaction of its own and leaves the run's work, so
// the later phases skip it; a part that cannot be carried stays planned.
#pragma once

#include <expected>

#include "ai_run/prepare.h"
#include "analysis/impact_answer.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::run {

// A part whose chapter moved on, or whose sources or observations do not all
// carry, is rolled back and left in `work` without an error; only a database
// failure (or a refused save) is returned, leaving the part's transaction
// rolled back.
std::expected<void, AppError> carry_unchanged_parts(db::Connection& conn, PreparedRun& work,
                                                    const ImpactItem& check, PartSet parts);

}  // namespace quillstead::ai::run
