// The model's replies to outline and whole-episode requests read and
// checked into outline scenes and `Scene` records, and the cast of an
// accepted episode brought in line with the plan: merged names, speakers
// renamed, and a caption where a person first appears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/source_extract.h"
#include "screenplay/outline_records.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"
#include "script/scene_reply.h"

namespace quillstead::convert {

using script::ReplyError;

// A JSON array of scenes, or an object whose one "scenes" member is one.
std::expected<std::vector<script::OutlineScene>, ReplyError> read_outline_reply(
    const std::vector<SourceLine>& batch, std::string_view reply);

struct CheckedEpisode {
  std::vector<script::Scene> scenes;
  std::size_t tidied = 0;  // lines the normaliser joined
};

std::expected<CheckedEpisode, ReplyError> check_episode_reply(
    std::string_view reply, const script::EpisodePlan& plan, const SceneSource& passage,
    const std::vector<std::string>& people_names);

// `identities`: person name → the card's "身份"; `people`: card id → name;
// `on_screen`: names earlier episodes show (copied, not changed). The
// number of changes.
std::size_t tidy_episode_cast(std::vector<script::Scene>& scenes,
                              const std::map<std::string, std::string>& identities,
                              const screenplay::Surgery& surgery,
                              const std::map<std::int64_t, std::string>& people,
                              const std::set<std::string>& on_screen);

}  // namespace quillstead::convert
