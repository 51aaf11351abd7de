#include "convert/script_chapter.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace quillstead::convert {

std::expected<std::int64_t, AppError> create_script_chapters(const ConversionJob& job,
                                                             db::Connection& conn,
                                                             std::int64_t draft_id) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<std::int64_t, AppError> commit_episode_chapters(const ConversionJob& job,
                                                              db::Connection& conn,
                                                              std::int64_t draft_id) {
  return std::unexpected(AppError::script("未完成"));
}

std::string episode_title(std::uint32_t n, std::string_view name) { return {}; }

std::expected<std::string, AppError> source_chapter_ids_json(
    const std::vector<script::SourcePart>& parts) {
  return std::unexpected(AppError::script("未完成"));
}

}  // namespace quillstead::convert
