// The repair of a screenplay conversion that ended without settling (a
// crash, a killed program): the episodes it left 'generating' are removed
// when they are their draft's last and still empty, else their plan
// episodes are marked failed, and every row still 'generating' gets its
// final status.
#pragma once

#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

// Joins the caller's transaction, or opens its own outside one.
std::expected<void, AppError> recover_generating_adaptations(db::Connection& conn);

}  // namespace quillstead::work
