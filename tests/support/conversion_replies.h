// What the model answers a conversion in the tests: an architecture of one
// episode per chapter, and an episode's scenes over a chapter of three
// paragraphs, long enough for the length check.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace quillstead::testing {

// One episode over the chapter's three paragraphs, every block anchored to a
// paragraph: one scene over all three, or three scenes of one paragraph each.
inline nlohmann::json episode_reply(int scenes = 1) {
  nlohmann::json out = nlohmann::json::array();
  for (int s = 0; s < scenes; ++s) {
    nlohmann::json blocks = nlohmann::json::array();
    for (int i = 0; i < 20 / scenes; ++i)
      blocks.push_back(
          {{"type", "action"},
           {"text", "林照踏上石阶，山风吹动衣角，远处钟声悠长，云雾漫过山门前的古松与石碑。"},
           {"sourcePara", scenes == 1 ? i % 3 : s}});
    out.push_back({{"heading", {{"intExt", "外"}, {"location", "山门"}, {"timeOfDay", "晨"}}},
                   {"cast", {"林照"}},
                   {"blocks", blocks}});
  }
  return {{"scenes", out}};
}

// The architect's answer: one episode per chapter of three paragraphs, with
// one scene over them or one scene a paragraph.
inline nlohmann::json architecture_reply(const std::vector<std::int64_t>& chapters,
                                         int scenes = 1) {
  nlohmann::json episodes = nlohmann::json::array();
  for (auto id : chapters) {
    nlohmann::json planned = nlohmann::json::array();
    for (int p = 0; p < scenes; ++p)
      planned.push_back({{"startPara", scenes == 1 ? 0 : p},
                         {"endPara", scenes == 1 ? 2 : p},
                         {"intExt", "外"},
                         {"location", "山门"},
                         {"timeOfDay", "晨"},
                         {"characters", {"林照"}},
                         {"summary", "入门"}});
    episodes.push_back({{"from", {{"chapter", id}, {"para", 0}}},
                        {"to", {{"chapter", id}, {"para", 2}}},
                        {"event", "拜师"},
                        {"hook", "失踪"},
                        {"hookKind", "悬念"},
                        {"scenes", planned}});
  }
  return {{"logline", "少年拜师"}, {"skeleton", "处境→能力"}, {"episodes", episodes}};
}

}  // namespace quillstead::testing
