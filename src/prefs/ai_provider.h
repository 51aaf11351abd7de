// The author's choice of language-model service, read from the settings file,
// and the AI access for that choice.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "llm/access.h"

namespace quillstead::prefs {

// True only when "aiProvider" is exactly "openai"; an absent folder or a
// settings file that cannot be read means DeepSeek. Reads the file afresh.
bool prefers_openai(const std::optional<std::filesystem::path>& config_folder);

ai::llm::Service preferred_provider(const std::optional<std::filesystem::path>& config_folder);

// The access for the provider the settings in `sources.config_folder` choose.
std::expected<std::optional<ai::llm::AiAccess>, ai::llm::AiAccessError> resolve_ai_access(
    const ai::llm::AccessSources& sources);

}  // namespace quillstead::prefs
