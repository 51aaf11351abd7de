// Scenes and lines of a screenplay episode built in memory for the tests.
#pragma once

#include <string>
#include <vector>

#include "script/scene_blocks.h"

namespace quillstead::testing {

inline script::Block script_block(script::BlockType type, std::string text) {
  return script::Block{type, std::move(text), {}, {}};
}

inline script::Block action_line(std::string text) {
  return script_block(script::BlockType::Action, std::move(text));
}

// One headed scene at the city gate, by day, outside.
inline script::Scene headed_scene(std::string id, std::vector<script::Block> blocks,
                                  std::vector<script::CastRef> cast = {"李明"}) {
  script::Scene s;
  s.id = std::move(id);
  s.heading = "城门";
  s.slug = script::HeadingSlug{"日", "外"};
  s.cast = std::move(cast);
  s.blocks = std::move(blocks);
  return s;
}

}  // namespace quillstead::testing
