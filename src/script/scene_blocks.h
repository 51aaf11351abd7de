// The scenes of a screenplay episode as a conversion holds them (a heading
// and blocks of action, speech and the like) and the chapter's plain text
// with one script line record per text line that they turn into, and back.
// Pure: the episode's chapter is read and written in writing/episode_text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_line.h"

namespace quillstead::script {

enum class BlockType { Plain, Action, Speech, Flash, Transition };

using SourceRange = std::pair<std::uint64_t, std::uint64_t>;

struct Block {
  BlockType type = BlockType::Action;
  std::string text;
  std::optional<std::int64_t> entity_id;  // the card that speaks or acts
  std::optional<SourceRange> source;
  friend bool operator==(const Block&, const Block&) = default;
};

struct HeadingSlug {
  std::string time;   // 日, 夜 or 晨
  std::string place;  // 内, 外 or 内/外
  friend bool operator==(const HeadingSlug&, const HeadingSlug&) = default;
};

struct Scene {
  std::string id;  // "scene-" and a number orders the scenes of an episode
  std::string heading;
  std::optional<HeadingSlug> slug;
  std::vector<CastRef> cast;
  std::vector<Block> blocks;
  std::optional<SourceRange> source;
  std::optional<std::string> source_prose_hash;
  bool manual_edited = false;
  friend bool operator==(const Scene&, const Scene&) = default;
};

struct EpisodeText {
  std::string text;               // lines joined by "\n"
  std::vector<ScriptLine> lines;  // one record per text line
};

// One heading line per scene (none for an "unheaded…" scene without a
// heading) and one line per block, each folded onto a single line. Pure.
EpisodeText script_lines_text(const std::vector<Scene>& scenes);

// The number of an id "scene-" + unsigned decimal (an optional leading "+"),
// none for any other id or a number beyond 64 bits.
std::optional<std::uint64_t> scene_order_key(std::string_view id);

// Stable: scenes without a key first, then by key; equal keys keep their order.
void sort_scenes_by_id(std::vector<Scene>& scenes);

// The scenes of a chapter text with its line records (in step with the
// text): each heading record with a scene id opens a scene; lines before the
// first one form the scene "unheaded" (with "-" appended until no heading
// uses the id). An empty text without a heading has no scenes.
std::vector<Scene> script_scene_blocks(std::string_view text, const std::vector<ScriptLine>& lines);

// How script_scene_blocks reads one record: whether it opens a scene, and
// the type of the block it is otherwise (older cue layouts read as action).
bool record_opens_scene(const ScriptLine& line);
BlockType block_type(LineKind kind);

}  // namespace quillstead::script
