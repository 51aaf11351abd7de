// What becomes of the model's answer to a storyboard request: the JSON cut
// out of it, read as the expected record and reviewed. An answer accepted
// with warnings is asked again once, and kept as the fallback.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/provider.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/records.h"

namespace quillstead::screenplay::storyboard {

template <class T>
struct Accepted {
  T result;
  std::vector<std::string> warnings;  // ascending, each once
};
struct Reask {
  std::string problem;
  // A note on the answer's form (its length, its code fence, its JSON), for
  // the model alone: the author is not told to write JSON.
  bool form_note = false;
};
template <class T>
using AnswerOutcome = std::variant<Accepted<T>, Reask, ai::llm::LlmError>;

// The JSON text of an answer, a code fence unwrapped; "JSON 代码块不完整。"
// when a fence is opened and not closed.
std::variant<std::string, Reask> extract_answer_json(std::string_view answer);

AnswerOutcome<SceneResult> handle_scene_answer(
    const ai::llm::LlmResult<ai::llm::ChatAnswer>& answer, const SceneMaterial& scene,
    const EpisodeMaterial& episode, bool last_scene);
AnswerOutcome<Assets> handle_assets_answer(const ai::llm::LlmResult<ai::llm::ChatAnswer>& answer,
                                           const EpisodeMaterial& episode);

// The same request with the problem appended to its material.
ai::llm::ChatRequest reask_request(ai::llm::ChatRequest request, std::string_view problem);

// The warnings joined by single spaces, as the re-ask carries them.
std::string joined_warnings(const std::vector<std::string>& warnings);

inline constexpr std::string_view kNoUsableAnswer = "这次没有读出可用结果。";

// The author's text when the re-ask gave nothing usable either: kNoUsableAnswer,
// followed by the last problem unless that was a note for the model.
std::string no_usable_answer_text(const Reask& last);

}  // namespace quillstead::screenplay::storyboard
