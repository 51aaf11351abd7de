// The screenplay forms of early releases: episodes stored as JSON scenes of
// typed blocks, and speech lines with the voice mark written after the name.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "script/script_line.h"

namespace quillstead::script {

using Span = std::pair<std::uint64_t, std::uint64_t>;

struct LegacyBlock {
  LineKind kind = LineKind::Action;  // a, c, p, d or t
  std::string text;
  std::optional<std::int64_t> entity_id;
  std::optional<Span> source;
};

struct LegacyScene {
  std::string id;
  std::string heading;
  std::optional<std::pair<std::string, std::string>> slug;  // (time, place)
  std::vector<CastRef> cast;
  std::vector<LegacyBlock> blocks;
  std::optional<Span> source;
  std::optional<std::string> source_prose_hash;
  bool manual_edited = false;
};

// A JSON array of scenes; the failure is the reader's message.
std::expected<std::vector<LegacyScene>, std::string> deserialize_legacy_scene(
    const nlohmann::json& value);

// An episode's content_json: {"scenes": [...]} or [[...]].
std::expected<std::vector<LegacyScene>, AppError> parse_legacy_scenes(std::string_view content);

struct ScriptText {
  std::string text;
  std::vector<ScriptLine> lines;
};
ScriptText legacy_scenes_to_script(const std::vector<LegacyScene>& scenes);

// All counts in UTF-16 units; the ends are relative to the line starts.
struct LineChange {
  std::size_t old_start = 0;
  std::size_t new_start = 0;
  std::size_t common_prefix = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
  friend bool operator==(const LineChange&, const LineChange&) = default;
};

struct ConvertedLines {
  std::vector<std::string> lines;
  std::vector<LineChange> changes;
};

// Moves a voice mark written at the end of a speaker's name into full-width
// brackets after the name; lines of other kinds pass unchanged.
ConvertedLines convert_legacy_script_lines(std::string_view text,
                                           const std::vector<ScriptLine>& records);

// Entry by entry: a card id never equals a name, names compare byte for byte.
bool cast_refs_equal(const std::vector<CastRef>& a, const std::vector<CastRef>& b);

std::optional<std::size_t> map_through_changes(const std::vector<LineChange>& changes,
                                               std::size_t offset);

}  // namespace quillstead::script
