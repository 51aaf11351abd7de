// The read model of one episode's stored storyboard: every stored scene of
// the current material with its clips, their ready-to-copy prompts and a
// stale flag, and the stored assets as named prompt texts. Computed on each
// call from the rows and the current card texts; nothing of it is stored.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/records.h"
#include "screenplay/storyboard/store.h"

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

// build_storyboard_view(conn, material) from `last`, built for this very
// material, when the stored rows are known to be those `last` was built
// from but for the `touched` scenes': only theirs are read again.
std::expected<StoryboardView, AppError> rebuild_storyboard_view(
    db::Connection& conn, const EpisodeMaterial& material, const StoryboardView& last,
    const std::vector<std::string>& touched);

// "①"… "⑳" for the first twenty, then "21." and on.
std::string clip_label(std::size_t index);

// The answer of storyboard_read.
json::JsonText write_storyboard_view(const StoryboardView& view);

// One stored scene's object in storyboard_read's answer, with all it was
// written from: the scene's material and its stored row.
struct ScenePart {
  std::string id;
  std::string number;
  std::string heading;
  std::string scene_hash;
  std::vector<Person> people;
  SceneRow row;
  std::string text;
  // The very scene it was written from: while a material holds it, nothing
  // of it need be compared.
  std::shared_ptr<const SceneMaterial> material;
};
// The answer's "assets" value, with the row and material hash it was
// written from; the read assets are what each scene's prompts anchor on.
struct AssetsPart {
  std::optional<AssetsRow> row;
  std::string source_hash;
  std::optional<StoredAssets> stored;
  std::string text;
};
// The parts of one answer, the answer itself aside.
struct AnswerParts {
  std::shared_ptr<const AssetsPart> assets;
  std::vector<std::shared_ptr<const ScenePart>> scenes;
  // The scene ids of the material they were written for, in its order:
  // each of them without a part had no stored row.
  std::vector<std::string> asked;
};
struct StoryboardAnswer {
  json::JsonText text;
  std::shared_ptr<const AnswerParts> parts;
};
// write_storyboard_view(build_storyboard_view(conn, material)), byte for
// byte, taking from `last` each part whose rows and material are unchanged:
// a scene is written again only when its own row or material, or the
// stored assets, differ.
// What a caller knows of the rows and the material since `last` was written.
struct SinceLast {
  // The stored rows are those `last` was written from but for these scenes':
  // only theirs, and those of scenes `last` did not ask for, are read.
  const std::vector<std::string>* touched = nullptr;
  // The material is the very one `last` was written for.
  bool same_material = false;
};
std::expected<StoryboardAnswer, AppError> write_storyboard_answer(db::Connection& conn,
                                                                  const EpisodeMaterial& material,
                                                                  const AnswerParts* last,
                                                                  SinceLast since = {});
// The answer those parts were written for, from them alone.
json::JsonText write_answer_parts(std::string_view title, const AnswerParts& parts);

}  // namespace quillstead::screenplay::storyboard
