// The order of an event's scenes in time, the rule that neighbouring scenes
// of one event never collide, and the tidying of documents written before
// that rule. Times here are whole seconds: minute * 60 + second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "weave/document.h"

namespace quillstead::weave {

inline constexpr std::int64_t kLatestSecond = 253402300799;  // 9999-12-31 23:59:59

// Start second, then end second, then id byte by byte.
bool scene_before(const Fact& a, const Fact& b);
// Both points at one second, or half-open spans that overlap.
bool scenes_collide(std::int64_t sa, std::int64_t ea, std::int64_t sb, std::int64_t eb);

// Parent id -> positions in `facts` of its scenes, in scene order.
using SceneGroups = std::map<std::string, std::vector<std::size_t>, std::less<>>;
SceneGroups group_scenes_by_event(const Document& doc);

std::expected<void, AppError> check_scene_overlaps(const Document& doc);

// Moves colliding scenes one after another inside their event, in place;
// the number moved. On failure `doc` may be partly re-timed: discard it.
std::expected<std::uint64_t, AppError> upgrade_weave_layout(Document& doc);

}  // namespace quillstead::weave
