// One scene written by the model: the request with its one repair re-ask,
// a source too long for one answer written in halves and joined, and the
// per-scene step that turns the answer into a tidied `Scene` with its
// heading, cast, source span and source hash.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "convert/source_extract.h"
#include "llm/provider.h"
#include "screenplay/script_ai.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"
#include "script/scene_reply.h"

namespace quillstead::convert {

using screenplay::ScriptAiError;

inline constexpr std::uint32_t kSceneMaxTokens = 4096;
// Sources of this many characters (each line counted plus one) or more are
// never sent whole.
inline constexpr std::uint64_t kHalvingSize = 3001;

// Sum over the lines of their characters plus one.
std::uint64_t source_size(const std::vector<SourceLine>& lines);

// The paragraphs cut in two: at a line break of their joined text, else
// inside the longest paragraph; none when neither can be done.
std::optional<std::pair<std::vector<SourceLine>, std::vector<SourceLine>>> halve_source_lines(
    const std::vector<SourceLine>& lines);

// The user text: the brief, "当前原文：\n" and the full listing.
std::string scene_user_text(std::string_view brief, const std::vector<SourceLine>& lines);

// Asks for one scene; a second cut-off answer, or a source of kHalvingSize
// or more, writes it in halves, the second half told how the first ended.
std::expected<script::WrittenScene, ScriptAiError> request_scene(
    const std::vector<SourceLine>& lines, std::string_view system, std::string_view brief,
    const ai::llm::LlmProvider& client, const std::vector<MentionedCard>& people,
    const ai::llm::CallContext& ctx = {});

struct SceneStep {
  std::string scene_id;
  std::string previous;  // how the scene before this one ended
  const SceneSource* passage = nullptr;
  script::OutlineScene outline;
  script::Fidelity fidelity = script::Fidelity::Balanced;
  bool heading_from_outline = true;  // clear for a single-scene rewrite
};

// An outline range outside the passage's lines is Invalid "场次段号越界"
// before anything is sent.
std::expected<script::Scene, ScriptAiError> generate_scene(const SceneStep& step,
                                                           const ai::llm::LlmProvider& client,
                                                           const ai::llm::CallContext& ctx = {});

// FNV-1a over "4", "\n" and the letters and digits of the text, 16 hex digits.
std::string scene_source_hash(std::string_view text);

}  // namespace quillstead::convert
