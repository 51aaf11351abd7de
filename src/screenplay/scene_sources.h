// Where an episode's scenes and blocks stand in the current text of the
// novel they were made from, and whether their passages changed since.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"
#include "script/source.h"

namespace quillstead::screenplay {

// Built on the script module's line model and records.
using namespace script;

using Utf16Range = std::pair<std::uint64_t, std::uint64_t>;

// The novel text the episode now reads from, as found by its caller.
struct FoundSource {
  std::string title;
  std::string text;
  std::vector<SourcePart> parts;
  std::vector<std::string> changed_chapters;
};

// What the episode stored of its source.
struct StoredSource {
  std::optional<std::int64_t> chapter_id;
  std::optional<Utf16Range> range;
  std::string snapshot;
  std::optional<std::pair<std::string, std::string>> detached;  // (work title, title)
};

struct SourceMapping {
  std::optional<std::int64_t> chapter_id;
  std::optional<std::string> title;
  std::string text;
  std::optional<Utf16Range> selection;
  std::string status;  // fresh, stale, deleted, missing or detached
  std::vector<std::string> changed_chapters;
  std::vector<SourcePart> parts;
  std::optional<std::string> detached_work;
  std::vector<std::string> stale_scene_ids;
  std::map<std::string, Utf16Range> scenes;
  std::map<std::string, Utf16Range> anchors;  // "start:end" of a block's stored range
};

// `connected`: whether the novel could be asked for its current text at all.
SourceMapping map_scene_sources(const StoredSource& stored,
                                const std::vector<script::Scene>& scenes,
                                const std::optional<FoundSource>& found, bool connected);

// The novel text the episode now reads from: its source chapter, or its
// part chapters joined; none when one is gone or left the novel draft, or
// the source is detached.
std::expected<std::optional<FoundSource>, AppError> current_episode_source(
    const ScriptEpisode& episode, db::Connection& novel);

// The episode's mapping against the novel on `novel`, or against nothing.
std::expected<SourceMapping, AppError> map_episode_sources(const ScriptEpisode& episode,
                                                           db::Connection* novel);

// Whether [start, end) in UTF-16 units holds a letter or digit.
bool span_has_letters(std::string_view text, std::uint64_t start, std::uint64_t end);

}  // namespace quillstead::screenplay
