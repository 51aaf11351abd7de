// Brings a screenplay text and its line records into the current layout:
// cues merged with their parentheticals and dialogue into speech lines, the
// slug moved out of heading text, and the cast of uncast headings collected.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_line.h"

namespace quillstead::script {

// Where a kept piece of an old line went; every count is in UTF-16 units.
struct RebuildPiece {
  std::size_t old_start = 0;  // the old line's start in the old text
  std::size_t dropped = 0;    // units dropped from the line's start
  std::size_t kept = 0;       // length of the part copied unchanged
  std::size_t new_start = 0;  // where that part starts in the new text
  friend bool operator==(const RebuildPiece&, const RebuildPiece&) = default;
};

struct RebuiltScript {
  std::string text;
  std::vector<ScriptLine> lines;
  std::vector<RebuildPiece> map;  // one piece per old line, by old start
};

// (time, interior/exterior) in their stored forms, or none.
std::optional<std::pair<std::string, std::string>> parse_scene_slug(std::string_view time,
                                                                    std::string_view place);

RebuiltScript rebuild_script_lines(std::string_view text, std::vector<ScriptLine> lines);

// An offset carried through the map: the last piece starting at or before it,
// clamped to that piece's kept part; none before the first piece.
std::optional<std::size_t> map_through_rebuild(const std::vector<RebuildPiece>& map,
                                               std::size_t offset);

}  // namespace quillstead::script
