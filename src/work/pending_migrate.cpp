// Stand-in until the migration runner lands; deleted by it.
#include "work/migrate.h"

namespace quillstead::work {
std::expected<void, AppError> migrate_work_db(db::Connection&) {
  return std::unexpected(AppError::script("书籍结构升级尚未完成"));
}
db::Result<bool> frame_notes_need_rebuild(db::Connection&) { return false; }
}  // namespace quillstead::work
