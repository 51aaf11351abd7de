// A sound outline scene over the paragraphs [from, to] of its source, for the
// tests of plans and outlines.
#pragma once

#include <cstdint>

#include "script/episode_plan.h"

namespace quillstead::testing {

inline script::OutlineScene outline_scene(std::uint64_t from, std::uint64_t to) {
  script::OutlineScene s;
  s.int_ext = "内";
  s.location = "山门";
  s.time_of_day = "夜";
  s.start_para = from;
  s.end_para = to;
  s.summary = "s";
  return s;
}

}  // namespace quillstead::testing
