#include "convert/write_back.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace quillstead::convert {

bool has_setting_sync(const RunShared& shared) { return false; }

std::expected<std::int64_t, AppError> count_live_people(db::Connection& conn) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<std::vector<script::ChapterInfo>, AppError> parse_chapter_info_list(
    std::string_view text) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<std::string, AppError> chapter_infos_to_json(
    const std::vector<script::ChapterInfo>& chapters) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<std::int64_t, AppError> next_plan_episode_seq(db::Connection& conn,
                                                            std::int64_t draft_id) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<std::optional<script::ConversionUndo>, AppError> write_back_conversion(
    const ActiveRun& run, db::Connection& conn, std::int64_t chapter_id,
    const lore_sync::EpisodeSyncInput* sync) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> complete_conversion(work::ScriptRun& slot, std::int64_t chapter_id,
                                                  const lore_sync::EpisodeSyncInput* sync) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> write_episode_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                    std::string_view text,
                                                    const std::vector<script::ScriptLine>& lines) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> mark_plan_episode_written(const WriteBackContext& context) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> keep_signature_across_write_back(
    std::optional<std::string>& signature, const WriteBackContext& context) {
  return std::unexpected(AppError::script("未完成"));
}

}  // namespace quillstead::convert
