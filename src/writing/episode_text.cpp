#include "writing/episode_text.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "script/conversion_undo.h"
#include "script/rebuild.h"
#include "script/text_helpers.h"
#include "writing/write_path.h"

namespace quillstead::writing {

namespace {

using script::ScriptLine;

constexpr std::string_view kEpisodeUnreadable = "无法读取这一集的剧本数据";

}  // namespace

std::expected<std::vector<Scene>, AppError> load_episode_scenes(db::Connection& conn,
                                                                std::int64_t chapter_id) {
  // The episode loader owns the checks: a live chapter of a screenplay draft
  // whose stored adaptation data reads. The scenes come from the same row,
  // read once.
  std::vector<Scene> scenes;
  bool unreadable = false;
  const script::SceneReader read = [&](std::string_view content,
                                       std::optional<std::string_view> records) {
    std::vector<ScriptLine> lines;
    if (records) {
      // Unreadable records would lose every scene boundary on the rewrite, so
      // they stop the save instead of reading as plain lines.
      auto parsed = script::parse_script_lines(*records);
      if (!parsed) {
        unreadable = true;
        return std::vector<Scene>{};
      }
      lines = std::move(*parsed);
    }
    scenes = script_scene_blocks(content, script::sync_script_lines(content, std::move(lines)));
    return std::vector<Scene>{};
  };
  if (auto episode = script::load_script_episode(conn, chapter_id, false, read); !episode)
    return std::unexpected(episode.error());
  if (unreadable) return std::unexpected(AppError::script(std::string(kEpisodeUnreadable)));
  return scenes;
}

std::expected<void, AppError> save_episode_text(db::Connection& conn, std::int64_t chapter_id,
                                                Scene scene) {
  auto scenes = load_episode_scenes(conn, chapter_id);
  if (!scenes) return std::unexpected(scenes.error());
  scenes->push_back(std::move(scene));
  sort_scenes_by_id(*scenes);
  const EpisodeText rendered = script_lines_text(*scenes);
  auto old_state = load_live_chapter_text(conn, chapter_id);
  if (!old_state) return std::unexpected(old_state.error());
  return write_chapter_text(conn, chapter_id, *old_state, rendered.text, rendered.lines,
                            /*forced_snapshot=*/false, {});
}

}  // namespace quillstead::writing
