// What the storyboard sends to the language model and what a run will cost:
// the scenes of a target, the assets and scene requests, and the plan of a
// whole run with its basis fingerprint, which a paid start compares with the
// quote the author accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/provider.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/records.h"

namespace quillstead::screenplay::storyboard {

struct SceneTarget {
  std::string scene_id;
};
struct EpisodeTarget {};
struct AssetsTarget {};
using Target = std::variant<SceneTarget, EpisodeTarget, AssetsTarget>;

// "请先写出有场头的场次" or "找不到这一场，请在剧本中选择有场头的场次".
std::expected<std::vector<const SceneMaterial*>, std::string> select_target_scenes(
    const Target& target, const SceneList& scenes);

ai::llm::ChatRequest build_assets_request(const EpisodeMaterial& episode);
ai::llm::ChatRequest build_scene_request(const EpisodeMaterial& episode, const SceneMaterial& scene,
                                         std::string_view previous_scene_end, const Assets* assets);

struct ProviderRow {
  std::string_view name;
  std::uint64_t input_price = 0;  // billionths of a yuan per token
  std::uint64_t output_price = 0;
};
// "OpenAI" 5400/32400; "DeepSeek" 2000/8000 for every other choice.
ProviderRow provider_row(bool openai);

struct StoryboardPlan {
  std::string basis;
  std::string provider;
  std::uint64_t characters = 0;
  std::uint64_t requests = 0;
  std::uint64_t min_fen = 0;
  std::uint64_t max_fen = 0;
  std::uint64_t scene_count = 0;
  bool include_assets = false;
};

std::expected<StoryboardPlan, std::string> plan_storyboard_requests(const EpisodeMaterial& episode,
                                                                    const Target& target,
                                                                    const Assets* stored,
                                                                    const ProviderRow& provider);

}  // namespace quillstead::screenplay::storyboard
