// Every text the conversion sends to the model: the writer brief that opens
// each system text, the numbered paragraph listing, the outline batches, and
// the system and user texts of the outline, whole-episode and scene
// requests. The texts are fixed and sent exactly as built here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/source_extract.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"

namespace quillstead::convert {

// The fixed writer text, the fidelity line, the chapter title and the
// people and places of the passage as compact JSON vocabularies.
std::string build_writer_brief(const SceneSource& passage, script::Fidelity fidelity);

// "[段{index}]", the dialogue bracket when the share is not 0, the text and
// "\n" per line; `excerpt` shortens lines of 3601 characters and more.
std::string number_source_lines(const std::vector<SourceLine>& lines, bool excerpt);

// Consecutive runs of lines that stay within one outline request (at least
// one run, an empty one for no lines).
std::vector<std::vector<SourceLine>> batch_outline_lines(const std::vector<SourceLine>& lines);

// `review`: the author confirms the outline before scenes are written.
std::string outline_system_text(const SceneSource& passage, script::Fidelity fidelity, bool review);
std::string outline_user_text(const SceneSource& passage, const std::vector<SourceLine>& batch);

// `scene_count`: the outline scenes of the episode's plan entry.
std::string episode_system_text(const SceneSource& passage, script::Fidelity fidelity,
                                std::size_t scene_count);
std::string episode_user_text(std::uint64_t ordinal, std::string_view episode_json,
                              std::string_view digest, const SceneSource& passage);

std::string scene_system_text(const SceneSource& passage, script::Fidelity fidelity);
// "本场：…" up to the blank line after the adaptation hint.
std::string scene_block(const script::OutlineScene& scene, std::string_view previous);

}  // namespace quillstead::convert
