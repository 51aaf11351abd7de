/*
 * Maps the saved provider setting to a service, which the llm resolver then takes with the
 * caller's sources.
 */
#include "prefs/ai_provider.h"

#include "prefs/prefs.h"

namespace quillstead::prefs {

bool prefers_openai(const std::optional<std::filesystem::path>& config_folder) {
  // Joined to an empty path, the file name would resolve against the working directory.
  if (!config_folder || config_folder->empty()) return false;
  // This can rename an unparsable file aside, and then yields the defaults.
  auto read = read_prefs_file(*config_folder);
  return read && read->ai_provider == "openai";
}

ai::llm::Service preferred_provider(const std::optional<std::filesystem::path>& config_folder) {
  return prefers_openai(config_folder) ? ai::llm::Service::OpenAi : ai::llm::Service::DeepSeek;
}

std::expected<std::optional<ai::llm::AiAccess>, ai::llm::AiAccessError> resolve_ai_access(
    const ai::llm::AccessSources& sources) {
  return ai::llm::resolve_ai_access(preferred_provider(sources.config_folder), sources);
}

}  // namespace quillstead::prefs
