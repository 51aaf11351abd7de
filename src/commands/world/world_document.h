// The world document as typed records: the map with its background and card
// icons, the eras of story time, the ties between cards and the shapes on
// the map that hold over spans of eras, and the kept earlier looks of an era.
//
// The readers only check form and types; ranges, limits and the cards behind
// the ids are the save's checks (world_checks.h). Every record refuses a key
// it does not declare, at every level, and integers must be integer literals
// in range. Reading from text also refuses a key given twice. A refusal's
// detail is for logs only: each caller answers with its own text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::world {

inline constexpr std::string_view kWorldUnreadableText = "地图无法读取，请检查书籍备份。";
inline constexpr std::string_view kWorldFormatText = "地图格式不正确，已保留原图。";
inline constexpr std::string_view kOldWorldText = "旧地图无法读取。";
inline constexpr std::string_view kWorldLimitsText =
    "每幅地图最多 300 个形状、600 条关系、60 个时代和 60 份旧样子，请先整理。";
inline constexpr std::string_view kEraGoneText = "这个时代已经不在了，请重新选择。";
inline constexpr std::string_view kSimUnreadableText = "推演草稿无法读取。";

// The Lore failure of a stored draft that does not read; the reader's own
// text is dropped.
AppError sim_unreadable_error();

// x then y, in map units.
using Point = std::array<double, 2>;

struct Scale {
  double units = 0;
  double length = 0;
  std::string unit;
};

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Base {
  std::string kind;
  std::string style;
  std::int64_t seed = 0;
  std::optional<std::string> image_id;
  std::optional<Frame> frame;
  double opacity = 0;
};

struct CardIcon {
  std::int64_t entity = 0;
  std::string icon;
};

struct Map {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<Scale> scale;
  Base base;
  std::vector<CardIcon> icons;
};

struct Era {
  std::string id;
  std::string title;
  std::string when;
  std::optional<std::int64_t> start;
  std::vector<std::string> weave_fact_ids;
  std::optional<std::string> sim;
};

struct Tie {
  std::string id;
  std::optional<std::string> origin;
  std::string kind;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string source;
  std::string since;
  std::optional<std::string> until;
  std::optional<std::string> mode;
  std::optional<std::string> label;
  std::optional<std::vector<std::int64_t>> carries;
  std::optional<std::string> icon;
  std::optional<std::string> target;
  std::vector<std::int64_t> rules;
  std::optional<Point> span;
};

// A shape belongs to a card ({"entity": id}) or is the course of a route
// tie ({"tie": id}).
struct CardRef {
  std::int64_t entity = 0;
};
struct RoadRef {
  std::string tie;
};
using Reference = std::variant<CardRef, RoadRef>;

struct Feature {
  std::string id;
  std::optional<std::string> origin;
  std::string shape;
  std::string role;
  std::optional<std::string> icon;
  std::vector<std::int64_t> rules;
  std::vector<Point> points;
  std::string name;
  std::string since;
  std::optional<std::string> until;
  std::optional<Reference> ref;
};

struct Route {
  std::string key;
  std::vector<Point> points;
};

struct Version {
  std::string id;
  std::string era;
  std::string title;
  std::optional<std::string> sim;
  std::vector<Tie> ties;
  std::vector<Route> routes;
};

struct WorldDocument {
  std::uint8_t version = 0;
  Map map;
  std::vector<Era> eras;
  std::vector<Tie> ties;
  std::vector<Feature> features;
  std::vector<Version> versions;
};

// A refusal's detail text ("unknown field `note`, …"); never shown.
template <class T>
using Read = std::expected<T, std::string>;

Read<WorldDocument> read_world_document(const json::Json& value);
// parse_strict, then read_world_document.
Read<WorldDocument> read_world_document_text(std::string_view text);

Read<Map> read_world_map(const json::Json& value);
Read<std::vector<Era>> read_world_eras(const json::Json& value);
Read<std::vector<Tie>> read_world_ties(const json::Json& value);
Read<std::vector<Feature>> read_world_features(const json::Json& value);
Read<std::vector<Version>> read_world_versions(const json::Json& value);

// One member of a whole document's text (which must be an object holding it),
// read by the same rules; the rest of the document is only parsed.
Read<Map> read_world_map_text(std::string_view text);
Read<std::vector<Era>> read_world_eras_text(std::string_view text);
Read<std::vector<Tie>> read_world_ties_text(std::string_view text);
Read<std::vector<Feature>> read_world_features_text(std::string_view text);
Read<std::vector<Version>> read_world_versions_text(std::string_view text);

// The 20 icon names of the map.
bool is_map_icon(std::string_view name);

// The card types at the `from` and `to` ends by kind ("applies" takes its
// `target`, else place); two empty types for a kind the board lacks.
std::pair<std::string_view, std::string_view> tie_end_types(const Tie& tie);

// The relation's name regardless of row and era span, e.g. "links:3-17:road";
// at most one row per key holds in any era.
std::string tie_key(const Tie& tie);

// [first, end) of the eras in which a row from `since` until `until` holds.
// An id that names no era is kEraGoneText; first not below end is the general
// invalid text.
std::expected<std::pair<std::size_t, std::size_t>, AppError> era_range(
    const std::vector<Era>& eras, std::string_view since, const std::optional<std::string>& until);

}  // namespace quillstead::world
