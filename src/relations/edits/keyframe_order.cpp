/*
 * Compares two keyframes by the reading place of their chapters.
 */
#include "relations/edits/keyframe_order.h"

#include <limits>

namespace quillstead::relations {

bool keyframe_before(std::optional<std::int64_t> a, std::optional<std::int64_t> b,
                     const ChapterOrdinals& ordinals) {
  // True only when a alone is undated; two undated keyframes are equal, as stable sorting needs.
  if (!a || !b) return !a && b;
  const auto ordinal = [&](std::int64_t chapter) {
    const auto it = ordinals.find(chapter);
    return it == ordinals.end() ? std::numeric_limits<std::int64_t>::max() : it->second;
  };
  return ordinal(*a) < ordinal(*b);
}

}  // namespace quillstead::relations
