// The plan of one screenplay episode and its outline scenes: strict readers (an object or an array
// of the values in order) and one canonical compact writer, since stored plans are found again by
// their text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"
#include "json/writer.h"

namespace quillstead::script {

struct Point {
  std::int64_t chapter = 0;
  std::uint64_t para = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

enum class SceneAction { Keep, Condense, Skip };
// "keep", "condense" or "skip".
std::string_view scene_action_text(SceneAction action);

struct OutlineScene {
  std::string int_ext;
  std::string location;
  std::string time_of_day;
  std::uint64_t start_para = 0;
  std::uint64_t end_para = 0;
  std::vector<std::string> characters;
  std::string summary;
  SceneAction action = SceneAction::Keep;
  friend bool operator==(const OutlineScene&, const OutlineScene&) = default;
};

struct EpisodePlan {
  Point from;
  Point to;
  std::string event;
  std::string payoff;
  bool payoff_core = false;
  std::string hook;
  std::string hook_kind;
  std::string act;
  std::string beat;
  std::vector<OutlineScene> scenes;
  friend bool operator==(const EpisodePlan&, const EpisodePlan&) = default;
};

// The failures are the reader's texts.
std::expected<EpisodePlan, std::string> read_episode_plan(const nlohmann::json& value);
std::expected<std::vector<OutlineScene>, std::string> read_outline(const nlohmann::json& value);

// [plan, flag] and nothing else; any failure is "无法读取这一集的剧本数据".
std::expected<std::pair<EpisodePlan, bool>, AppError> read_pending_plan(std::string_view text);

void write_point(json::TextWriter& out, std::string_view key, const Point& point);
void write_outline_scene(json::TextWriter& out, const OutlineScene& scene);
void write_episode_plan(json::TextWriter& out, const EpisodePlan& plan);

// The stored form; "无法保存剧本，这次修改还未写入" should the writer fail.
std::expected<std::string, AppError> episode_plan_to_json(const EpisodePlan& plan);
std::string pending_plan_json(const EpisodePlan& plan, bool synced);

}  // namespace quillstead::script
