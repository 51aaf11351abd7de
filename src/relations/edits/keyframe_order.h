// The order in which the author's keyframes of one pair are listed: undated
// keyframes first, then by the reading ordinal of their chapter; the sort is
// stable, so equal places keep the order they were read in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace quillstead::relations {

// Chapter id → 1-based reading ordinal of the chapters in range.
using ChapterOrdinals = std::unordered_map<std::int64_t, std::int64_t>;

// Whether a keyframe at `a` comes before one at `b` (none: undated). A
// dated chapter missing from `ordinals` sorts after every dated one.
bool keyframe_before(std::optional<std::int64_t> a, std::optional<std::int64_t> b,
                     const ChapterOrdinals& ordinals);

// Sorts `keyframes` in place; `chapter_of(k)` gives a keyframe's chapter id
// or none.
template <class Range, class ChapterOf>
void sort_keyframes(Range& keyframes, ChapterOf chapter_of, const ChapterOrdinals& ordinals) {
  std::ranges::stable_sort(keyframes, [&](const auto& x, const auto& y) {
    return keyframe_before(chapter_of(x), chapter_of(y), ordinals);
  });
}

}  // namespace quillstead::relations
