// The scene phase of a conversion: every outline scene that is not skipped
// gets a sub-task of its own, at most three of them asking the model at a
// time (served in the order they began to wait), and each finished scene is
// written and announced as soon as it arrives, in the order they finish.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "screenplay/script_ai.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"

namespace quillstead::convert {

inline constexpr std::size_t kScenePermits = 3;
inline constexpr std::string_view kSceneLostText = "有场次未能生成，请稍后再试";

// "scene-" and the scene's 1-based place in the outline (skipped scenes count).
std::string scene_id_at(std::size_t position);

// One scene's model work; runs on a sub-task, holding a permit, and must give
// up when `stop` is requested.
using GenerateScene = std::function<std::expected<script::Scene, screenplay::ScriptAiError>(
    const std::string& scene_id, const std::string& previous, const script::OutlineScene& scene,
    std::stop_token stop)>;
// Writes one finished scene into the episode and announces it; a failure
// ends the phase at once.
using WriteScene = std::function<std::expected<void, AppError>(script::Scene scene)>;
// The author's text of a failed scene step.
using DescribeFailure = std::function<std::string(const screenplay::ScriptAiError&)>;

// Success, or the first failure's text (the phase goes on after most scene
// failures and answers the first at the end).
std::expected<void, std::string> run_scene_phase(const std::vector<script::OutlineScene>& outline,
                                                 const GenerateScene& generate,
                                                 const WriteScene& write,
                                                 const DescribeFailure& describe,
                                                 std::stop_token stop,
                                                 std::size_t permits = kScenePermits);

// The provider failures after which no other scene is worth asking for.
bool ends_scene_phase(const screenplay::ScriptAiError& error);

}  // namespace quillstead::convert
