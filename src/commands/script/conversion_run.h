// One unit of a screenplay conversion: an episode written in one request
// from its plan entry, an episode split into a scene outline and then
// written scene by scene, the scenes of an outline the author confirmed, or
// one scene rewritten from its changed source. The start's job kinds map
// onto these modes: whole-chapter and chapter-part jobs are episodes of the
// plan, outline-first jobs are new episodes, outline jobs confirmed outlines
// and scene jobs single scenes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/script/conversion_prep.h"
#include "commands/script/run_context.h"
#include "llm/provider.h"
#include "lore_sync/episode_sync.h"

namespace quillstead::convert {

enum class RunMode { PlannedEpisode, NewEpisode, ConfirmedOutline, SingleScene };

RunMode run_mode(const commands::ConversionJob& job);

inline constexpr std::string_view kNoArchitectureText = "找不到剧集架构";
inline constexpr std::string_view kSceneRangeMissingText = "这一场没有关联的原文";

// Success, or the one text the author reads; returns early once the run's
// stop is requested (what was committed stays).
std::expected<void, std::string> run_conversion(const commands::ConversionJob& job,
                                                const RunContext& ctx,
                                                const ai::llm::SharedProvider& provider,
                                                std::int64_t chapter_id,
                                                const lore_sync::EpisodeSyncInput* sync);

// The problems a first whole-episode answer is sent back with: speech in
// narration, a pronoun for a subject, and a length far outside 600 to 1600.
std::string episode_line_problems(const std::vector<script::Scene>& scenes);

}  // namespace quillstead::convert
