#include "convert/scene_prompts.h"

namespace quillstead::convert {

std::string build_writer_brief(const SceneSource&, script::Fidelity) { return {}; }
std::string number_source_lines(const std::vector<SourceLine>&, bool) { return {}; }
std::vector<std::vector<SourceLine>> batch_outline_lines(const std::vector<SourceLine>&) {
  return {{}};
}
std::string outline_system_text(const SceneSource&, script::Fidelity, bool) { return {}; }
std::string outline_user_text(const SceneSource&, const std::vector<SourceLine>&) { return {}; }
std::string episode_system_text(const SceneSource&, script::Fidelity, std::size_t) { return {}; }
std::string episode_user_text(std::uint64_t, std::string_view, std::string_view,
                              const SceneSource&) {
  return {};
}
std::string scene_system_text(const SceneSource&, script::Fidelity) { return {}; }
std::string scene_block(const script::OutlineScene&, std::string_view) { return {}; }

}  // namespace quillstead::convert
