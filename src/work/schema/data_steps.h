// The code that runs inside the transaction of the versions that carry data
// steps, after the version's script and before its foreign key check.
#pragma once

#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work::schema {

using StepResult = std::expected<void, AppError>;

StepResult data_step_14(db::Connection& conn);  // analysed source texts repaired
StepResult data_step_16(db::Connection& conn);  // mood backfill marks, change status
StepResult data_step_30(db::Connection& conn);  // legacy screenplays become drafts
StepResult data_step_32(db::Connection& conn);  // screenplay lines rebuilt
StepResult data_step_43(db::Connection& conn);  // adapted episodes retitled
StepResult data_step_44(db::Connection& conn);  // legacy line rewrite, undo record kept valid

}  // namespace quillstead::work::schema
