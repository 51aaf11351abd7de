// Screenplay episode text: the scenes of an episode read from its chapter.
//
// `save_episode_text` adds one finished scene to an episode and rewrites the
// episode's chapter through the chapter write path, inside the caller's
// transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/scene_blocks.h"
#include "script/script_line.h"

namespace quillstead::writing {

// The scene model lives with the script lines; these names keep it here too.
using script::Block;
using script::BlockType;
using script::EpisodeText;
using script::HeadingSlug;
using script::Scene;
using script::scene_order_key;
using script::script_lines_text;
using script::script_scene_blocks;
using script::sort_scenes_by_id;
using script::SourceRange;

// The scenes of a live episode of a screenplay draft, in stored order.
// Fails with "找不到这一集，它可能已被删除" or "无法读取这一集的剧本数据".
std::expected<std::vector<Scene>, AppError> load_episode_scenes(db::Connection& conn,
                                                                std::int64_t chapter_id);

// Appends `scene` to the episode's scenes, orders them by their ids and
// writes the rendered text and records through the write path. Runs inside
// the caller's transaction; nothing is written before the final write.
std::expected<void, AppError> save_episode_text(db::Connection& conn, std::int64_t chapter_id,
                                                Scene scene);

}  // namespace quillstead::writing
