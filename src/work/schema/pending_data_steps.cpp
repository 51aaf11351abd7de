// Stand-in until the data steps land; deleted by them.
#include "work/schema/data_steps.h"

namespace quillstead::work::schema {
namespace {
StepResult pending() { return std::unexpected(AppError::script("书籍结构升级尚未完成")); }
}  // namespace
StepResult data_step_14(db::Connection&) { return pending(); }
StepResult data_step_16(db::Connection&) { return pending(); }
StepResult data_step_30(db::Connection&) { return pending(); }
StepResult data_step_32(db::Connection&) { return pending(); }
StepResult data_step_43(db::Connection&) { return pending(); }
StepResult data_step_44(db::Connection&) { return pending(); }
}  // namespace quillstead::work::schema
