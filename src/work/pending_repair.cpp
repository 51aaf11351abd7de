// Stand-in until the upkeep after opening lands; deleted by it.
#include "work/repair.h"

namespace quillstead::work {
std::expected<void, AppError> repair_after_open(db::Connection&, bool) {
  return std::unexpected(AppError::script("打开后的整理尚未完成"));
}
std::expected<void, AppError> repair_ai_chapter_sources(db::Connection&,
                                                        const std::optional<std::vector<std::int64_t>>&) {
  return std::unexpected(AppError::script("打开后的整理尚未完成"));
}
}  // namespace quillstead::work
