/*
 * Stores and loads storyboard results in two tables, one row per scene of a chapter and one assets
 * row per chapter; saving again replaces the row. Loading first fetches the raw row and then
 * parses its JSON, so a missing row gives an empty optional while an unreadable one gives an
 * error. Saving a scene may also leave a note in a process-wide queue, placed by the connection's
 * count of row changes. scenes_stored_between turns a range of such counts back into the scenes
 * stored, or gives nothing if the notes don't account for the whole range.
 */
#include "screenplay/storyboard/store.h"

#include <deque>
#include <mutex>

namespace quillstead::screenplay::storyboard {

namespace {

AppError unreadable() { return AppError::script(std::string(kUnreadableEpisode)); }

// Must name the table that save_scene_result writes, since the change counts are asked for under
// this name.
constexpr std::string_view kScenesTable = "script_storyboards";
// The latest stores of every connection, the oldest first: a read right
// after a run of scenes asks for the last few only.
constexpr std::size_t kMostNotes = 64;
// Guards g_notes, which all connections share.
std::mutex g_notes_mutex;
std::deque<StoredSceneNote> g_notes;

// Dropping the oldest note after the push keeps the queue at kMostNotes at most, counted over all
// connections together.
void note_scene_stored(StoredSceneNote note) {
  std::lock_guard lock(g_notes_mutex);
  g_notes.push_back(std::move(note));
  if (g_notes.size() > kMostNotes) g_notes.pop_front();
}

}  // namespace

// The outer result reports a database failure, the inner optional a chapter without a row. The
// fields are read by position, so the SELECT order must match AssetsRow.
std::expected<std::optional<AssetsRow>, AppError> load_assets_row(db::Connection& conn,
                                                                  std::int64_t chapter_id) {
  return db::query_one(
      conn,
      "SELECT source_hash, created_at, assets_json FROM script_storyboard_assets "
      "WHERE chapter_id = ?1",
      [](const db::Statement& r) {
        return AssetsRow{r.text(0), r.text(1), r.text(2)};
      },
      chapter_id);
}

// The JSON is parsed before the other fields are moved out of the row; an unreadable row becomes
// an error rather than an empty result.
std::expected<StoredAssets, AppError> read_assets_row(AssetsRow row) {
  auto assets = read_assets(row.assets_json);
  if (!assets) return std::unexpected(unreadable());
  return StoredAssets{std::move(row.source_hash), std::move(row.created_at), std::move(*assets)};
}

std::expected<std::optional<StoredAssets>, AppError> load_storyboard_assets(
    db::Connection& conn, std::int64_t chapter_id) {
  auto row = load_assets_row(conn, chapter_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<StoredAssets>{};
  auto stored = read_assets_row(std::move(**row));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return std::optional<StoredAssets>(std::move(*stored));
}

std::expected<std::optional<SceneRow>, AppError> load_scene_row(db::Connection& conn,
                                                                std::int64_t chapter_id,
                                                                std::string_view scene_id) {
  return db::query_one(
      conn,
      "SELECT scene_hash, clips_json, created_at FROM script_storyboards "
      "WHERE chapter_id = ?1 AND scene_id = ?2",
      [](const db::Statement& r) {
        return SceneRow{r.text(0), r.text(1), r.text(2)};
      },
      chapter_id, scene_id);
}

// Returns the rows unparsed, keyed by scene id, so one unreadable scene doesn't fail the load of
// the chapter. Callers pass the row they need to read_scene_row.
std::expected<std::unordered_map<std::string, SceneRow>, AppError> load_scene_rows(
    db::Connection& conn, std::int64_t chapter_id) {
  std::unordered_map<std::string, SceneRow> rows;
  auto walked = db::for_each_row(
      conn,
      "SELECT scene_id, scene_hash, clips_json, created_at FROM script_storyboards "
      "WHERE chapter_id = ?1",
      [&](const db::Statement& r) {
        rows.insert_or_assign(r.text(0), SceneRow{r.text(1), r.text(2), r.text(3)});
      },
      chapter_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return rows;
}

std::expected<StoredScene, AppError> read_scene_row(SceneRow row) {
  auto clips = read_scene_result(row.clips_json);
  if (!clips) return std::unexpected(unreadable());
  return StoredScene{std::move(row.scene_hash), std::move(*clips), std::move(row.created_at)};
}

std::expected<std::optional<StoredScene>, AppError> load_scene_result(db::Connection& conn,
                                                                      std::int64_t chapter_id,
                                                                      std::string_view scene_id) {
  auto row = load_scene_row(conn, chapter_id, scene_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // A scene not stored yet is a normal outcome and must not be reported as an error.
  if (!*row) return std::optional<StoredScene>{};
  auto scene = read_scene_row(std::move(**row));
  if (!scene) return std::unexpected(std::move(scene.error()));
  return std::optional<StoredScene>(std::move(*scene));
}

std::expected<std::optional<Assets>, AppError> current_episode_assets(db::Connection& conn,
                                                                      std::int64_t chapter_id) {
  auto stored = load_storyboard_assets(conn, chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Assets whose hash lacks the current prefix are treated as absent. The row has been parsed by
  // then, so an unreadable one is still an error whatever its hash.
  if (!*stored || !(*stored)->source_hash.starts_with(kAssetsHashPrefix))
    return std::optional<Assets>{};
  return std::optional<Assets>(std::move((*stored)->assets));
}

// Inserts or replaces the scene's row, then notes the store if the change count proves it. A
// missing note doesn't affect the result, which is that of the statement alone.
std::expected<void, AppError> save_scene_result(db::Connection& conn, std::int64_t chapter_id,
                                                const SceneMaterial& scene,
                                                const SceneResult& result) {
  const auto text = scene_result_json(result);
  // Taken directly before the statement, so that the difference to the second count covers little
  // else.
  const auto from = conn.row_changes_counted(kScenesTable);
  auto stored = db::execute(conn,
                            "INSERT INTO script_storyboards "
                            "(chapter_id, scene_id, scene_hash, clips_json, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) "
                            "ON CONFLICT(chapter_id, scene_id) DO UPDATE SET "
                            "scene_hash = excluded.scene_hash, clips_json = excluded.clips_json, "
                            "created_at = excluded.created_at",
                            chapter_id, scene.id, scene.scene_hash, text);
  // Told only when this statement made the one change counted meanwhile.
  const auto to = conn.row_changes_counted(kScenesTable);
  const auto connection = conn.change_mark().connection;
  // A count going from 7 to 8 gives a note at place 8. If it went to 9, another change was counted
  // too and the place of this one is unknown, so no note is left. Connection 0 is not noted
  // either.
  if (stored && from && to && *to == *from + 1 && connection != 0)
    note_scene_stored({connection, *to, chapter_id, scene.id});
  return stored;
}

// Returns the scenes behind the changes after from, up to and including to. From 7 to 9 it needs
// the notes 8 and 9; equal bounds give an empty list. An empty optional means the range can't be
// explained, so callers must not read it as no changes.
std::optional<std::vector<StoredSceneNote>> scenes_stored_between(std::uint64_t connection,
                                                                  std::uint64_t from,
                                                                  std::uint64_t to) {
  // The first test also protects the unsigned subtraction from wrapping. A range wider than the
  // queue can't be complete, and refusing it here bounds the reserve below.
  if (to < from || to - from > kMostNotes) return std::nullopt;
  std::vector<StoredSceneNote> out;
  out.reserve(static_cast<std::size_t>(to - from));
  std::lock_guard lock(g_notes_mutex);
  for (const auto& n : g_notes)
    if (n.connection == connection && n.place > from && n.place <= to) out.push_back(n);
  // Notes may have been pushed out by newer ones or not left at all, so a shorter list is refused
  // rather than returned as if complete.
  if (out.size() != to - from) return std::nullopt;
  return out;
}

// Writes the material's hash beside the assets; current_episode_assets later judges the row by
// that hash. Unlike a scene, this store leaves no note.
std::expected<void, AppError> save_storyboard_assets(db::Connection& conn,
                                                     const EpisodeMaterial& material,
                                                     const Assets& assets) {
  const auto text = assets_json(assets);
  return db::execute(conn,
                     "INSERT INTO script_storyboard_assets "
                     "(chapter_id, source_hash, assets_json, created_at) "
                     "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) "
                     "ON CONFLICT(chapter_id) DO UPDATE SET "
                     "source_hash = excluded.source_hash, assets_json = excluded.assets_json, "
                     "created_at = excluded.created_at",
                     material.chapter_id, material.source_hash, text);
}

}  // namespace quillstead::screenplay::storyboard
