// Whether a proposed scene outline covers its episode's source paragraphs
// in order, each exactly once, with headings in a form scenes can carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/episode_plan.h"

namespace quillstead::script {

// One paragraph of a scene's or an episode's source: the number the model
// sees it under and where it stands in its chapter (UTF-16 units).
struct SourceParagraph {
  std::uint64_t number = 0;
  std::pair<std::uint64_t, std::uint64_t> span;
};

// None when sound, else the message the model is sent back; `paragraphs`
// are in ascending order and never empty. The first scene at fault decides.
std::optional<std::string> check_outline_ranges(const std::vector<OutlineScene>& scenes,
                                                const std::vector<SourceParagraph>& paragraphs);

}  // namespace quillstead::script
