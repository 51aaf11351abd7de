// Stages and mood spans written out in tests by their offsets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "structure/stages.h"

namespace quillstead::ai::structure::stage_testing {

// Offsets are taken as given, with no check of order or overlap, and the members not named here
// keep their defaults.
inline ChapterStage stage(std::string title, std::uint64_t start, std::uint64_t end,
                          std::vector<ChapterMoodSpan> moods = {}) {
  ChapterStage s;
  s.title = std::move(title);
  s.start = start;
  s.end = end;
  s.moods = std::move(moods);
  return s;
}

// The braces fill the mood span by position, so the arguments must follow its member order; manual
// and reaction stay unset unless passed.
inline ChapterMoodSpan span(std::uint64_t start, std::uint64_t end, ReaderMood mood,
                            std::uint8_t intensity, std::optional<bool> manual = std::nullopt,
                            std::optional<std::uint8_t> reaction = std::nullopt) {
  return {start, end, mood, intensity, manual, reaction};
}

}  // namespace quillstead::ai::structure::stage_testing
