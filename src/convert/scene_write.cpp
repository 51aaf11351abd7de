#include "convert/scene_write.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace quillstead::convert {

std::expected<script::Scene, AppError> map_scene_cast(db::Connection& conn, script::Scene scene,
                                                      const std::string& book_path) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> order_scene_casts(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id,
                                                std::vector<script::Scene>& scenes,
                                                const std::string& book_path,
                                                const script::EpisodePlan* plan) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> commit_generated_scene(work::ScriptRun& slot, std::int64_t chapter_id,
                                                     script::Scene scene,
                                                     const lore_sync::EpisodeSyncInput* sync,
                                                     const std::string& book_path) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> rewrite_episode_scene(db::Connection& conn,
                                                    const script::ScriptEpisode& episode,
                                                    std::string_view current_text,
                                                    const screenplay::SourceMapping& mapping,
                                                    script::Scene scene,
                                                    const std::vector<script::SourcePart>& parts) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> write_rewritten_scene(
    db::Connection& conn, std::int64_t draft_id, const script::ScriptEpisode& episode,
    std::string_view current_text, const screenplay::SourceMapping& mapping, script::Scene scene,
    const std::vector<script::SourcePart>& parts, const std::string& book_path) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> store_source_parts(db::Connection& conn, std::int64_t chapter_id,
                                                 const std::vector<script::SourcePart>& parts) {
  return std::unexpected(AppError::script("未完成"));
}

std::set<std::string> person_name_set(const std::map<std::int64_t, std::string>& people) {
  return {};
}

}  // namespace quillstead::convert
