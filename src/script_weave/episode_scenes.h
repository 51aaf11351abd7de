// The episodes of a screenplay draft as its story weave speaks of them: every
// live episode in book order with its usable scenes, each labelled with its
// episode and scene number and its time, place and location, and the names
// of the people cast in it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::script_weave {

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

// (time, place) of a heading's slug, e.g. ("日", "内").
using HeadingSlug = std::pair<std::string, std::string>;

std::string scene_place_label(std::string_view location, const std::optional<HeadingSlug>& slug);

// Every live episode, also one without a usable scene. Fails with the
// errors of reading an episode, the card catalogue or the chapter list.
std::expected<std::vector<EpisodeScenes>, AppError> list_script_episodes(db::Connection& conn,
                                                                         std::int64_t draft_id);

}  // namespace quillstead::ai::script_weave
