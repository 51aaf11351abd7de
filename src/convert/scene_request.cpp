#include "convert/scene_request.h"

namespace quillstead::convert {

namespace {
ScriptAiError unfinished() { return {ScriptAiError::Kind::Invalid, "未完成", std::nullopt}; }
}  // namespace

std::uint64_t source_size(const std::vector<SourceLine>&) { return 0; }

std::optional<std::pair<std::vector<SourceLine>, std::vector<SourceLine>>> halve_source_lines(
    const std::vector<SourceLine>&) {
  return std::nullopt;
}

std::string scene_user_text(std::string_view, const std::vector<SourceLine>&) { return {}; }

std::expected<script::WrittenScene, ScriptAiError> request_scene(const std::vector<SourceLine>&,
                                                                 std::string_view, std::string_view,
                                                                 const ai::llm::LlmProvider&,
                                                                 const std::vector<MentionedCard>&,
                                                                 const ai::llm::CallContext&) {
  return std::unexpected(unfinished());
}

std::expected<script::Scene, ScriptAiError> generate_scene(const SceneStep&,
                                                           const ai::llm::LlmProvider&,
                                                           const ai::llm::CallContext&) {
  return std::unexpected(unfinished());
}

std::string scene_source_hash(std::string_view) { return {}; }

}  // namespace quillstead::convert
