// The text-field cleaner the two reviews share.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "screenplay/storyboard/material.h"

namespace quillstead::screenplay::storyboard {

struct ClipContext {
  std::vector<std::string_view> generic_people;  // the scene's own words left out
  const NameResolver* names = nullptr;
  std::set<std::string> scene_people;
  std::vector<std::string> warnings;
};

// On-screen text, music or fast motion (not negated), or "瞳孔".
bool unsteady(std::string_view text);

// Drops the sentences of `field` that break a rule, with their warnings;
// `fallback` when nothing is left. Strict for every field but the sound.
void clean_text_field(std::string& field, std::string_view fallback, bool strict, ClipContext& ctx);

}  // namespace quillstead::screenplay::storyboard
