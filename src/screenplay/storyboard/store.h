// The storyboard rows of a book: one per generated scene in
// script_storyboards, one per episode's assets in script_storyboard_assets.
// Rows are only inserted or replaced, by one statement each in
// automatic-commit mode; they go away only with their chapter.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/records.h"

namespace quillstead::screenplay::storyboard {

struct StoredAssets {
  std::string source_hash;
  std::string created_at;
  Assets assets;
};

struct StoredScene {
  std::string scene_hash;
  SceneResult clips;
  std::string created_at;
};

// A scene row as it stands, its JSON not yet read.
struct SceneRow {
  std::string scene_hash;
  std::string clips_json;
  std::string created_at;
  friend bool operator==(const SceneRow&, const SceneRow&) = default;
};

// The assets row as it stands, its JSON not yet read.
struct AssetsRow {
  std::string source_hash;
  std::string created_at;
  std::string assets_json;
  friend bool operator==(const AssetsRow&, const AssetsRow&) = default;
};

std::expected<std::optional<AssetsRow>, AppError> load_assets_row(db::Connection& conn,
                                                                  std::int64_t chapter_id);
// The stored JSON of an assets row read; Script "无法读取这一集的剧本数据".
std::expected<StoredAssets, AppError> read_assets_row(AssetsRow row);
// Script "无法读取这一集的剧本数据" when the stored JSON does not read.
std::expected<std::optional<StoredAssets>, AppError> load_storyboard_assets(
    db::Connection& conn, std::int64_t chapter_id);
std::expected<std::optional<SceneRow>, AppError> load_scene_row(db::Connection& conn,
                                                                std::int64_t chapter_id,
                                                                std::string_view scene_id);
// Every stored scene row of the episode, by scene id, in one read.
std::expected<std::unordered_map<std::string, SceneRow>, AppError> load_scene_rows(
    db::Connection& conn, std::int64_t chapter_id);
std::expected<std::optional<StoredScene>, AppError> load_scene_result(db::Connection& conn,
                                                                      std::int64_t chapter_id,
                                                                      std::string_view scene_id);
// The stored JSON of a scene row read; Script "无法读取这一集的剧本数据".
std::expected<StoredScene, AppError> read_scene_row(SceneRow row);

// The stored assets only while their source hash is of the current kind.
std::expected<std::optional<Assets>, AppError> current_episode_assets(db::Connection& conn,
                                                                      std::int64_t chapter_id);

std::expected<void, AppError> save_scene_result(db::Connection& conn, std::int64_t chapter_id,
                                                const SceneMaterial& scene,
                                                const SceneResult& result);
// A scene row save_scene_result stored through a connection whose changes of
// script_storyboards are counted (db::Connection::count_row_changes), told
// by the place its one row change moved that count to.
struct StoredSceneNote {
  std::uint64_t connection = 0;  // db::ChangeMark::connection
  std::uint64_t place = 0;
  std::int64_t chapter_id = 0;
  std::string scene_id;
};
// The scenes stored through `connection` by the changes it counted after
// place `from` up to `to`, when every one of them was such a store; none
// when any was not (another statement, or too long ago to be told).
std::optional<std::vector<StoredSceneNote>> scenes_stored_between(std::uint64_t connection,
                                                                  std::uint64_t from,
                                                                  std::uint64_t to);

std::expected<void, AppError> save_storyboard_assets(db::Connection& conn,
                                                     const EpisodeMaterial& material,
                                                     const Assets& assets);

inline constexpr std::string_view kUnreadableEpisode = "无法读取这一集的剧本数据";
inline constexpr std::string_view kAssetsHashPrefix = "card-fields-v1:";

}  // namespace quillstead::screenplay::storyboard
