#include "convert/source_extract.h"

namespace quillstead::convert {

std::expected<CardContext, AppError> load_card_context(db::Connection&) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<SceneSource, AppError> extract_scene_source(const CardContext&,
                                                          const ai::structure::ChapterAnalysis&,
                                                          std::optional<Utf16Span>) {
  return std::unexpected(AppError::script("未完成"));
}

std::vector<SourceLine> source_lines(std::string_view, std::uint64_t,
                                     const mentions::MentionMatcher&,
                                     const std::vector<MentionedCard>&) {
  return {};
}

std::vector<std::string> stage_hints(const std::optional<std::vector<ai::structure::ChapterStage>>&,
                                     const std::vector<SourceLine>&) {
  return {};
}

std::vector<MentionedCard> mentioned_cards_of_type(const std::vector<lore::EntitySummary>&,
                                                   std::string_view,
                                                   const std::set<std::int64_t>&) {
  return {};
}

std::uint64_t paragraph_start_offset(const std::vector<std::string_view>&) { return 0; }

void keep_lines_in_parts(SceneSource&, const std::vector<ai::structure::JoinedChapterPart>&) {}

std::vector<std::int64_t> analysis_chapter_ids(const std::vector<ai::structure::ChapterAnalysis>&) {
  return {};
}

}  // namespace quillstead::convert
