/*
 * Turns a model's JSON reply into outline scenes or finished `Scene` records, and later settles
 * the cast of accepted scenes. Both readers open the reply through the same envelope step and
 * return the first fault found, so no partly checked result gets out. An episode reply is paired
 * with its plan scene by scene, each one parsed, tidied, given a heading and tied to its source
 * text, before the episode's share of sourced blocks is judged. The cast pass then edits scenes in
 * place and in order, because a caption depends on who was shown before.
 */
#include "convert/scene_checks.h"

#include <algorithm>

#include "convert/scene_normalise.h"
#include "convert/scene_request.h"
#include "json/parse.h"
#include "script/heading.h"
#include "script/outline_check.h"
#include "script/predicates.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "text/utf8.h"

namespace quillstead::convert {

namespace {

using script::BlockType;
using Json = json::Json;

constexpr std::string_view kFieldError = "返回字段缺失或类型不符";

std::unexpected<ReplyError> invalid(std::string message) {
  return std::unexpected(ReplyError{ReplyError::Kind::Invalid, std::move(message)});
}

// The scenes of a reply: the array itself, or the one "scenes" member of an
// object. A repeated key is a shape fault, every other parse fault NotJson.
std::expected<Json, ReplyError> read_envelope(std::string_view reply) {
  auto value = json::parse_strict(reply);
  if (!value) {
    // The two kinds are told apart by the start of the parser's message, so rewording that message
    // would turn a repeated key into BadJson.
    if (value.error().starts_with("duplicate field")) return invalid(std::string(kFieldError));
    return std::unexpected(ReplyError{ReplyError::Kind::BadJson, {}});
  }
  if (value->is_array()) return std::move(*value);
  if (value->is_object()) {
    const auto scenes = value->find("scenes");
    if (scenes != value->end() && scenes->is_array()) return std::move(*scenes);
  }
  return invalid(std::string(kFieldError));
}

// The outline's value comes back unchecked and may be blank too, so a caller that needs a value
// adds its own default.
std::string first_filled(const std::string& reply, const std::string& outline) {
  return text::is_blank(reply) ? outline : reply;
}

// Keeps the order of first appearance. An id and a name never compare equal, so callers resolve a
// name to its card before adding it, or one person could be listed twice.
void add_cast(std::vector<script::CastRef>& cast, script::CastRef ref) {
  if (std::ranges::find(cast, ref) == cast.end()) cast.push_back(std::move(ref));
}

// Checks and builds the n-th scene (from 1) against its outline scene.
std::expected<script::Scene, ReplyError> checked_scene(const Json& value,
                                                       const script::OutlineScene& outline,
                                                       std::size_t n, const SceneSource& passage,
                                                       const std::vector<std::string>& people_names,
                                                       std::size_t& tidied) {
  const auto range = lines_between(passage, outline.start_para, outline.end_para);
  if (!range) return invalid("场次段号越界");
  const auto& lines = *range;
  // The parser gets the paragraph numbers of this scene's own range, not those of the whole
  // passage.
  auto reply = script::parse_script_reply(value.dump(), paragraph_numbers(lines), passage.people);
  if (!reply) return std::unexpected(std::move(reply.error()));

  script::Scene scene;
  scene.id = "scene-" + std::to_string(n);
  scene.blocks = std::move(reply->units);
  // Order and repeats in this list do not matter to the name match in `normalize_scene_lines`,
  // which takes the longest name that fits.
  std::vector<std::string> names = outline.characters;
  names.insert(names.end(), reply->cast.begin(), reply->cast.end());
  names.insert(names.end(), people_names.begin(), people_names.end());
  tidied += normalize_scene_lines(scene.blocks, names);

  std::string int_ext = first_filled(reply->heading.int_ext, outline.int_ext);
  std::string time = first_filled(reply->heading.time_of_day, outline.time_of_day);
  // The defaults come after the outline's turn: a time blank in both reply and outline becomes
  // "日", a blank place "内". The location has no default.
  if (text::is_blank(time)) time = "日";
  if (text::is_blank(int_ext)) int_ext = "内";
  auto heading =
      scene_slug_from_parts(int_ext, first_filled(reply->heading.location, outline.location), time);
  scene.heading = std::move(heading.text);
  scene.slug = std::move(heading.slug);

  // Resolving names to card ids first lets the outline's and the reply's mention of one person
  // fall together into a single entry.
  const auto cast_name = [&](const std::string& name) {
    if (name.empty()) return;
    if (const auto* person = script::find_scene_person(passage.people, name))
      add_cast(scene.cast, person->id);
    else
      add_cast(scene.cast, name);
  };
  for (const auto& name : outline.characters) cast_name(name);
  for (const auto& name : reply->cast) cast_name(name);

  const std::uint64_t start = lines.front().start;
  const std::uint64_t end = lines.back().end;
  // The range stored in the scene keeps the lines' own positions, but `substr` counts bytes, and
  // in UTF-8 text the two differ. The hash is therefore cut with the converted offsets.
  const auto bytes = script::char_limit_offset(passage.text, start, end);
  if (!bytes) return invalid("不能定位场次原文");
  scene.source = script::SourceRange{start, end};
  scene.source_prose_hash =
      scene_source_hash(std::string_view(passage.text)
                            .substr(bytes->start.value, bytes->end.value - bytes->start.value));
  scene.manual_edited = false;
  return scene;
}

// Takes a single step through the first merge that lists the name: with A merged into B and B into
// C, A becomes B, not C.
std::string renamed(const std::string& name, const screenplay::Surgery& surgery) {
  for (const auto& merge : surgery.merged)
    if (std::ranges::find(merge.from, name) != merge.from.end()) return merge.into;
  return name;
}

// The map is walked by ascending id, so when two cards share a name the lower id wins.
std::optional<std::int64_t> card_named(const std::map<std::int64_t, std::string>& people,
                                       std::string_view name) {
  for (const auto& [id, person] : people)
    if (person == name) return id;
  return std::nullopt;
}

std::optional<std::string> name_of(const script::CastRef& ref,
                                   const std::map<std::int64_t, std::string>& people) {
  if (const auto* name = std::get_if<std::string>(&ref)) return *name;
  const auto it = people.find(std::get<std::int64_t>(ref));
  if (it == people.end()) return std::nullopt;
  return it->second;
}

// The speech line under its new speaker, its remarks and voice kept.
std::string respoken(std::string_view line, const script::SpeechLine& speech,
                     std::string_view name) {
  // The earlier of the two colons ends the speaker part, so a later one stays in the words:
  // "甲：3:00见" keeps "3:00见".
  const auto full = line.find("：");
  const auto ascii = line.find(':');
  std::string_view words;
  if (full != std::string_view::npos && (ascii == std::string_view::npos || full < ascii))
    words = line.substr(full + std::string_view("：").size());
  else if (ascii != std::string_view::npos)
    words = line.substr(ascii + 1);
  std::string cue;
  for (const auto& note : speech.notes) cue += note;
  return script::compose_speech_line(name, cue, speech.voice, words);
}

// The dash after the name stops a shorter name from matching a longer one: "李—" does not match a
// caption that begins "李明——".
bool has_caption_for(const script::Scene& scene, const std::string& name) {
  const std::string lead = name + "—";
  return std::ranges::any_of(scene.blocks, [&](const script::Block& block) {
    if (block.type != BlockType::Flash) return false;
    const auto marker = script::parse_marker_line(block.text);
    return marker && marker->label == "字幕" && marker->text.starts_with(lead);
  });
}

}  // namespace

std::expected<std::vector<script::OutlineScene>, ReplyError> read_outline_reply(
    const std::vector<SourceLine>& batch, std::string_view reply) {
  auto scenes_json = read_envelope(reply);
  if (!scenes_json) return std::unexpected(std::move(scenes_json.error()));
  auto scenes = script::read_outline(*scenes_json);
  if (!scenes) return invalid(std::string(kFieldError));
  // The ranges are checked against this batch's paragraph numbers, so an outline has to fit the
  // lines it was asked about.
  if (auto fault = script::check_outline_ranges(*scenes, paragraph_numbers(batch)))
    return invalid(std::move(*fault));
  return std::move(*scenes);
}

std::expected<CheckedEpisode, ReplyError> check_episode_reply(
    std::string_view reply, const script::EpisodePlan& plan, const SceneSource& passage,
    const std::vector<std::string>& people_names) {
  auto values = read_envelope(reply);
  if (!values) return std::unexpected(std::move(values.error()));
  // The counts must agree before the loop below, which uses one index for both the reply and the
  // plan.
  if (values->size() != plan.scenes.size())
    return invalid("场次数与架构不符，应有 " + std::to_string(plan.scenes.size()) + " 场，收到 " +
                   std::to_string(values->size()) + " 场");
  CheckedEpisode out;
  std::size_t blocks = 0;
  std::size_t sourced = 0;
  for (std::size_t i = 0; i < plan.scenes.size(); ++i) {
    auto scene =
        checked_scene((*values)[i], plan.scenes[i], i + 1, passage, people_names, out.tidied);
    if (!scene) return std::unexpected(std::move(scene.error()));
    blocks += scene->blocks.size();
    sourced += static_cast<std::size_t>(std::ranges::count_if(
        scene->blocks, [](const script::Block& b) { return b.source.has_value(); }));
    out.scenes.push_back(std::move(*scene));
  }
  // Whole-number form of the 40% rule, taken over the episode rather than each scene and after
  // lines were joined. Of 10 blocks 4 sourced pass (20 < 20 is false) and 3 fail (15 < 20). An
  // episode with no blocks passes.
  if (5 * sourced < 2 * blocks) return invalid("至少 40% 的剧本块应带原文段号");
  return out;
}

std::size_t tidy_episode_cast(std::vector<script::Scene>& scenes,
                              const std::map<std::string, std::string>& identities,
                              const screenplay::Surgery& surgery,
                              const std::map<std::int64_t, std::string>& people,
                              const std::set<std::string>& on_screen) {
  // Grows across the loop, so a person captioned in one scene gets no caption in a later one.
  std::set<std::string> shown = on_screen;
  std::size_t changes = 0;
  for (auto& scene : scenes) {
    // The cast is rebuilt from the old entries first and then the speakers, so a person who speaks
    // but was not listed is added. Merged names collapse into one entry, and an id without a card
    // drops out.
    std::vector<script::CastRef> cast;
    const auto add = [&](const std::string& name) {
      const std::string settled = renamed(name, surgery);
      if (settled.empty()) return;
      if (const auto id = card_named(people, settled))
        add_cast(cast, *id);
      else
        add_cast(cast, settled);
    };
    for (const auto& ref : scene.cast)
      if (const auto name = name_of(ref, people)) add(*name);

    for (auto& block : scene.blocks) {
      if (block.type != BlockType::Speech) continue;
      const auto speech = script::parse_speech_line(block.text);
      const std::string speaker = renamed(speech.name, surgery);
      // Lines whose speaker keeps the name are left as written. For a renamed one the card id is
      // looked up again and is cleared when the new name has no card.
      if (speaker != speech.name) {
        block.entity_id = card_named(people, speaker);
        block.text = respoken(block.text, speech, speaker);
        ++changes;
      }
      add(speaker);
    }
    // Runs before the new captions go in, since those are Flash blocks too and this pass reads
    // every Flash block.
    changes += check_flash_markers(scene.blocks);

    std::vector<script::Block> captions;
    for (const auto& ref : cast) {
      const auto name = name_of(ref, people);
      // The insert marks the name as shown even when no caption follows, because the scene already
      // has one or the card gives no identity. Later scenes then skip that person as well.
      if (!name || !shown.insert(*name).second) continue;
      if (has_caption_for(scene, *name)) continue;
      const auto identity = identities.find(*name);
      if (identity == identities.end()) continue;
      captions.push_back(
          {BlockType::Flash,
           "[字幕]：" + *name + "——" + std::string(text::trim_white(identity->second)),
           std::nullopt, std::nullopt});
    }
    changes += captions.size();
    // Captions go before the scene's first block, in cast order.
    scene.blocks.insert(scene.blocks.begin(), std::make_move_iterator(captions.begin()),
                        std::make_move_iterator(captions.end()));
    // However many entries differ, a changed cast counts as one change per scene.
    if (cast != scene.cast) ++changes;
    scene.cast = std::move(cast);
  }
  return changes;
}

}  // namespace quillstead::convert
