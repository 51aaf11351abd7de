// What a conversion run reads again for every episode, kept between its
// episodes: the novel's cards, the setting tables' texts, each written
// episode's scenes and the stored plan's episodes. Each is read again once
// its rows moved: the novel's through any connection's commit, the draft's
// through the run's own row counts and logs or another connection's commit;
// a plan episode is kept by its stored text, read on each use.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "screenplay/cast.h"
#include "screenplay/plan_store.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"

namespace quillstead::convert {

// What the cast work reads of the novel, once for all the scenes of one
// write: opening the book file costs more than mapping a scene.
struct NovelSide {
  std::optional<db::Connection> conn;  // none when the book file is not a novel
  screenplay::Cards cards;
};
std::expected<NovelSide, AppError> read_novel_side(const std::string& book_path);

// The scenes of the draft's episodes as last read, while no row of their
// chapters moved since.
struct KeptEpisodeScenes {
  std::uint64_t connection = 0;
  std::uint32_t data_version = 0;
  std::uint64_t logged = 0;  // the place in the connection's log of changed chapters
  std::map<std::int64_t, std::shared_ptr<const std::vector<script::Scene>>> scenes;
};

struct RunReads {
  std::optional<NovelSide> novel;
  std::int64_t novel_version = 0;  // the novel connection's "PRAGMA data_version"
  script::KeptSettingTexts settings;
  KeptEpisodeScenes episodes;
  screenplay::KeptEpisodePlans plans;
};

// The novel side as the run last read it, its cards read again after any
// commit to the book file since.
std::expected<NovelSide*, AppError> run_novel_side(RunReads& reads, const std::string& book_path);

// Drops what the draft's rows no longer hold, then answers the scenes of
// `chapter_id` (script::load_script_episode's), read only when not kept.
// Kept reads made inside a transaction hold only once it commits: the caller
// works on a copy and keeps it after the commit.
std::expected<std::shared_ptr<const std::vector<script::Scene>>, AppError> episode_scenes(
    db::Connection& conn, KeptEpisodeScenes& kept, std::int64_t chapter_id);

}  // namespace quillstead::convert
