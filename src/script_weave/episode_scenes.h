// The episodes of a screenplay draft as its story weave speaks of them: every
// live episode in book order with its usable scenes, each labelled with its
// episode and scene number and its time, place and location, and with the
// names of the people cast in it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"

namespace quillstead::ai::script_weave {

using script::HeadingSlug;

struct EpisodeScene {
  std::string id;
  std::string label;  // "3-2 日/内 客栈"
  std::string place;  // the heading line as written
  std::vector<std::string> people;
  friend bool operator==(const EpisodeScene&, const EpisodeScene&) = default;
};

struct EpisodeScenes {
  std::int64_t episode_id = 0;
  std::uint64_t ordinal = 0;  // 1-based among the draft's live chapters
  std::vector<EpisodeScene> scenes;
  friend bool operator==(const EpisodeScenes&, const EpisodeScenes&) = default;
};

// "日/内 客栈", "日/内" without a location, the location alone without a slug.
std::string scene_place_label(std::string_view location, const std::optional<HeadingSlug>& slug);

// Live card id -> its name.
using CardNames = std::unordered_map<std::int64_t, std::string>;

// None for a block that is no scene (no slug and a blank location); such a
// block does not take a scene number. `kept`: scenes of the episode so far.
std::optional<EpisodeScene> episode_scene_from_block(const script::Scene& block,
                                                     std::uint64_t ordinal, std::size_t kept,
                                                     const CardNames& names);

// An episode's stored record beside its scene list, for callers that need
// both: each episode is read once.
struct LoadedEpisode {
  script::ScriptEpisode record;
  EpisodeScenes scenes;
};
std::expected<std::vector<LoadedEpisode>, AppError> load_episodes_with_scenes(
    db::Connection& conn, std::int64_t draft_id);

// Every live episode, also one without a usable scene. The first failure of
// reading the card catalogue, the chapter list or an episode fails the whole.
std::expected<std::vector<EpisodeScenes>, AppError> load_episode_scenes(db::Connection& conn,
                                                                        std::int64_t draft_id);

}  // namespace quillstead::ai::script_weave
