// The read model of one episode's stored storyboard: every stored scene of
// the current material with its clips, their ready-to-copy prompts and a
// stale flag, and the stored assets as named prompt texts. Computed on each
// call from the rows and the current card texts; nothing of it is stored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/records.h"

namespace quillstead::screenplay::storyboard {

struct ClipView {
  std::string id;  // "{scene number}-①"
  Clip clip;
  std::string prompt;
};

struct SceneView {
  std::string scene_id;
  std::string number;
  bool stale = false;
  std::string created_at;
  std::string heading;
  std::uint64_t omitted_lines = 0;
  std::uint64_t omitted_actions = 0;
  std::vector<std::string> warnings;
  std::vector<MissingLook> missing_appearances;
  std::vector<ClipView> clips;
};

struct AssetEntry {
  std::string name;
  std::string prompt;
};

struct AssetsView {
  bool stale = false;
  std::string created_at;
  std::string tone;
  std::string arc;
  std::vector<AssetEntry> people;
  std::vector<AssetEntry> locations;
  std::vector<AssetEntry> props;
  std::string prompt;  // the assets section
};

struct StoryboardView {
  std::string title;
  std::vector<SceneView> scenes;
  std::optional<AssetsView> assets;
};

// Shown in place of a scene whose stored row no longer reads, so the rest of
// the episode stays readable and exportable.
inline constexpr std::string_view kUnreadableScene =
    "这一场保存的分镜无法读取，已跳过。请重新生成这一场。";

std::expected<StoryboardView, AppError> build_storyboard_view(db::Connection& conn,
                                                              const EpisodeMaterial& material);

// "①"… "⑳" for the first twenty, then "21." and on.
std::string clip_label(std::size_t index);

// The answer of storyboard_read.
json::JsonText write_storyboard_view(const StoryboardView& view);

}  // namespace quillstead::screenplay::storyboard
