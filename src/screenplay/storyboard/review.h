// The fixed-rule reviews of the model's storyboard answers. Only a few
// defects reject an answer; everything else is repaired in place and leaves
// a warning, so the author sees what the system changed. Pure functions of
// their inputs.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/records.h"

namespace quillstead::screenplay::storyboard {

using WordList = std::span<const std::string_view>;
WordList on_screen_text_words();
WordList music_words();
WordList fast_motion_words();
WordList slow_camera_words();
WordList generic_people_words();

// Whether some occurrence of some word is not negated by what stands before
// it ("无字幕", "不要 BGM"); ASCII letters compared in lower case.
bool contains_unnegated(std::string_view text, WordList words);
bool has_speech_mark(std::string_view text);

// The clips reviewed into the scene's result, or the text that asks again.
std::variant<SceneResult, std::string> review_scene_clips(std::vector<Clip> clips,
                                                          const SceneMaterial& scene,
                                                          const NameResolver& names,
                                                          bool last_scene);

// Age, identity and appearance, the non-empty ones joined by "，".
std::string card_appearance_text(const Person& person);

using Cast = std::vector<Person>;  // ascending by name, one per name
bool review_person_asset(PersonAsset& asset, const Cast& cast, const NameResolver& names,
                         std::set<std::string>& accepted, std::vector<std::string>& warnings);
bool review_scene_asset(SceneAsset& asset, bool is_prop, const SceneList& scenes,
                        std::vector<std::string>& warnings);

}  // namespace quillstead::screenplay::storyboard
