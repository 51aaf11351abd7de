// Marker lines ("[闪回]：…", "【字幕】…") and the JSON forms of a scene
// heading's slug and cast.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "script/script_line.h"

namespace quillstead::script {

// Both views point into the line, or at constant text.
struct MarkerLine {
  std::string_view label;  // 字幕, 画面, 闪回, 闪出, 切回, or 闪回<episode>-<scene>
  std::string_view text;
};

// None for a line that does not open with a known bracketed marker word.
std::optional<MarkerLine> parse_marker_line(std::string_view line);

// (time, place) as parse_scene_slug gives it: {"time":…,"place":…}, or null.
void write_scene_slug(json::TextWriter& out,
                      const std::optional<std::pair<std::string, std::string>>& slug);

// Card ids as integers, names as strings, in order.
void write_cast_refs(json::TextWriter& out, const std::vector<CastRef>& cast);

}  // namespace quillstead::script
