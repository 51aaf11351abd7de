// The records of a storyboard: one scene's clips as the model answers them
// and the book stores them, and one episode's assets. Each has one JSON
// form, read leniently (unknown keys skipped, defaulted keys filled, the
// positional array form accepted) and written compactly in declared order,
// so an answer, a stored text and a text written back agree key for key.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "json/writer.h"

namespace quillstead::screenplay::storyboard {

struct Subshot {
  std::int32_t seconds = 0;
  std::string shot;
  std::string camera;
  std::string picture;
  friend bool operator==(const Subshot&, const Subshot&) = default;
};

struct Line {
  std::string speaker;
  std::string text;
  std::string cue;
  std::optional<std::string> voice;  // "OS" or "VO"
  friend bool operator==(const Line&, const Line&) = default;
};

struct CaptionCue {
  std::uint64_t block = 0;
  std::string picture;
  friend bool operator==(const CaptionCue&, const CaptionCue&) = default;
};

struct Person {
  std::string name;
  std::optional<std::int64_t> entity_id;
  std::string appearance;
  std::string identity;
  std::string age;
  friend bool operator==(const Person&, const Person&) = default;
};

enum class ClipHook { Freeze, Hold, Flash };

struct Clip {
  std::string shot;
  std::int32_t seconds = 0;
  std::string start;
  std::string picture;
  std::string action;
  std::string camera;
  std::string end;
  std::string link;
  std::string sound;
  std::vector<Subshot> shots;
  std::vector<std::string> people;
  std::vector<std::uint64_t> blocks;
  std::vector<Line> lines;
  std::vector<CaptionCue> caption_cues;
  std::optional<ClipHook> hook;
  bool memory = false;
  std::vector<std::string> warnings;
  friend bool operator==(const Clip&, const Clip&) = default;
};

struct SceneResult {
  std::string heading;
  std::vector<Person> people;
  std::string location_hint;
  std::vector<Clip> clips;
  std::uint64_t omitted_lines = 0;
  std::uint64_t omitted_actions = 0;
  std::vector<std::string> warnings;
  friend bool operator==(const SceneResult&, const SceneResult&) = default;
};

struct PersonAsset {
  std::string name;
  std::string appearance;
  std::string clothing;
  std::string hairstyle;
  std::string prop;
  std::string mood;
  std::string memory;
  friend bool operator==(const PersonAsset&, const PersonAsset&) = default;
};

struct SceneAsset {
  std::string name;
  std::vector<std::string> scene_ids;
  std::string description;
  friend bool operator==(const SceneAsset&, const SceneAsset&) = default;
};

struct Assets {
  std::string tone;
  std::string arc;
  std::vector<PersonAsset> people;
  std::vector<SceneAsset> locations;
  std::vector<SceneAsset> props;
  friend bool operator==(const Assets&, const Assets&) = default;
};

// "freeze", "hold", "flash".
std::string_view hook_word(ClipHook hook);

// Readers of one JSON value; the problem text is the reader's own and never
// reaches the author.
std::expected<Person, std::string> read_person(const json::Json& v);
std::expected<Line, std::string> read_line(const json::Json& v);
std::expected<std::vector<Clip>, std::string> read_clips(const json::Json& v);
std::expected<Assets, std::string> read_assets_value(const json::Json& v);
std::expected<SceneResult, std::string> read_scene_result_value(const json::Json& v);

// A whole text holding exactly one value (white space around it allowed).
std::expected<SceneResult, std::string> read_scene_result(std::string_view text);
std::expected<Assets, std::string> read_assets(std::string_view text);
// A text in exactly the form scene_result_json writes, read without a JSON
// value in between; none for any other text, which read_scene_result then
// reads in full for the same answer.
std::optional<SceneResult> read_written_scene_result(std::string_view text);

void write_subshot(json::TextWriter& out, const Subshot& s);
void write_line(json::TextWriter& out, const Line& line);
void write_caption_cue(json::TextWriter& out, const CaptionCue& cue);
void write_person(json::TextWriter& out, const Person& p);
void write_hook(json::TextWriter& out, const std::optional<ClipHook>& hook);
// The clip's 17 members without the enclosing braces, so a caller can put
// members of its own around them.
void write_clip_members(json::TextWriter& out, const Clip& clip);
void write_clip(json::TextWriter& out, const Clip& clip);
void write_person_asset(json::TextWriter& out, const PersonAsset& a);
void write_scene_asset(json::TextWriter& out, const SceneAsset& a);
void write_u64(json::TextWriter& out, std::uint64_t value);

std::string scene_result_json(const SceneResult& result);
std::string assets_json(const Assets& assets);

// The appearance, then "服装：", "发型：", "标志道具：" parts, empty ones
// dropped, joined by "。".
std::string person_asset_look(const PersonAsset& asset);

// (name, kind phrase + "。" + description without its closing "。"s + the
// fixed ending), one per asset.
std::vector<std::pair<std::string, std::string>> scene_asset_prompts(
    const std::vector<SceneAsset>& assets, std::string_view kind);

struct MissingLook {
  std::optional<std::int64_t> entity_id;
  std::string name;
  friend bool operator==(const MissingLook&, const MissingLook&) = default;
};
// The cast members in frame of some clip who have no appearance from their
// card nor from a stored look card of their name.
std::vector<MissingLook> people_without_look(const std::vector<Person>& people,
                                             const std::vector<Clip>& clips, const Assets* assets);

}  // namespace quillstead::screenplay::storyboard
