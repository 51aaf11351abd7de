#include "convert/episode_complete.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace quillstead::convert {

std::expected<void, AppError> complete_episode(work::ScriptRun& slot, std::int64_t chapter_id,
                                               std::vector<script::Scene> scenes,
                                               const script::EpisodePlan& plan,
                                               const lore_sync::EpisodeSyncInput* sync,
                                               std::size_t tidied, const std::string& book_path) {
  return std::unexpected(AppError::script("未完成"));
}

void emit_episode_progress(platform::Shell& shell, const std::string& book_path,
                           std::int64_t draft_id, std::int64_t episode_id) {}

}  // namespace quillstead::convert
