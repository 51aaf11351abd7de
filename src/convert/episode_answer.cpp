#include "convert/episode_answer.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace quillstead::convert {

std::expected<EpisodeView, AppError> load_episode_for_conversion(const std::string& book_path,
                                                                 const work::ScriptRun* slot,
                                                                 db::Connection& conn,
                                                                 std::int64_t chapter_id) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<std::string, AppError> serialize_script_episode(EpisodeView view) {
  return std::unexpected(AppError::script("未完成"));
}

}  // namespace quillstead::convert
