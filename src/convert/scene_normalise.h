// Tidying of a generated scene before it becomes chapter text: neighbouring
// lines that continue one movement or one utterance joined, flashbacks left
// open closed, and the heading settled from the reply's time and place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/scene_blocks.h"

namespace quillstead::convert {

// Joins each block into the one before it where both continue one person's
// movement or one speaker's words; the number of joins.
std::size_t normalize_scene_lines(std::vector<script::Block>& blocks,
                                  const std::vector<std::string>& known_names);

// Appends "[切回]：" for every flashback still open at the end; how many.
std::size_t check_flash_markers(std::vector<script::Block>& blocks);

struct SceneHeading {
  std::string text;
  std::optional<script::HeadingSlug> slug;
  friend bool operator==(const SceneHeading&, const SceneHeading&) = default;
};

// The location with a slug when (time, place) form one; else
// "{time}/{place} {location}" and no slug, so the reply's words stay visible.
SceneHeading scene_slug_from_parts(std::string_view place, std::string_view location,
                                   std::string_view time);

}  // namespace quillstead::convert
