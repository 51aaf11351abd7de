// The quality rules that look at one line of a scene, with the running state
// they share across lines: the close-up run and the open flash pictures of
// the scene, and the protagonist's voice-overs of the episode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/quality_rules.h"
#include "script/predicates.h"
#include "script/speech.h"

namespace quillstead::convert {

// What the episode's checks compute once for all its lines.
struct EpisodeNames {
  std::vector<std::u32string> cards;  // the person cards' names, each once
  screenplay::NameSet card_set;
};
EpisodeNames episode_names(const screenplay::NamesById& person_names);

// check_script_quality with `names` read from the context's person names
// once for many episodes.
void check_script_quality(const QualityContext& context, const EpisodeNames& names,
                          QualitySink& sink);

struct LineState {
  std::uint32_t close_ups = 0;                // reset at every scene
  std::vector<script::FlashPicture> flashes;  // reset at every scene
  std::uint64_t voice_overs = 0;              // over the whole episode
};

// A speech line's speaker, read once for every check of its scene.
struct SceneSpeaker {
  script::SpeakerView view;
  std::string scratch;  // what view's name may point into: never moved once read
};
// The speakers of the scene's speech lines, in step with its blocks (the
// others left empty); sized once, so that no speaker moves.
std::vector<SceneSpeaker> scene_speakers(const script::Scene& scene);

// How a picture line's first sentence that is not blank opens, its marks
// stripped.
enum class Opening { Other, Pronoun, NoSubject };

// What one walk of a line finds for every check that reads the whole line.
struct LineFacts {
  std::int64_t visible = 0;  // text::count_visible_chars of the text
  bool close_up = false;     // the text holds 特写
  // Of plain and action lines only:
  std::size_t chars = 0;  // characters
  Opening opening = Opening::Other;
  bool several = false;    // more than one picture, the scene's cast read for subjects
  bool time_jump = false;  // script::has_time_jump
};
LineFacts line_facts(const script::Block& block, const std::vector<std::string>& resolved_cast);

// One scene as the line checks see it.
struct SceneView {
  const script::Scene& scene;
  const std::vector<std::string>& resolved_cast;
  const std::vector<SceneSpeaker>& speakers;  // scene_speakers(scene)
  const std::vector<LineFacts>& facts;        // line_facts of each block
};

// Appends the line's findings, each with the scene's id and `index` as block.
void check_quality_line(const QualityContext& context, const EpisodeNames& names,
                        const SceneView& scene, LineState& state, std::size_t index,
                        QualitySink& out);

// The pieces of `text` between the characters of `separators`; the piece
// after the last one is always there, empty or not.
std::vector<std::string_view> split_at_chars(std::string_view text, std::string_view separators);

}  // namespace quillstead::convert
