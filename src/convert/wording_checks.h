// Small tests of the wording of generated screenplay lines (speech hidden
// in narration, a sentence opened by a pronoun, an episode's visible
// length) and the text the author reads when a model step fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screenplay/cast.h"
#include "screenplay/script_ai.h"
#include "script/scene_blocks.h"
#include "script/speech_words.h"

namespace quillstead::convert {

using script::closing_quote;
using script::script_word_check;
using script::SpeechInNarration;

// The line without its leading marks, time words and bracketed remarks; a
// suffix of the text.
using screenplay::strip_line_marks;

// 他, 她 or 它 first, and not 他人, 他日 and the like.
bool starts_with_pronoun(std::string_view text);

// Non-white-space characters of the episode as the plain-text export shows it.
std::uint64_t episode_visible_length(const std::vector<script::Scene>& scenes,
                                     std::uint64_t episode, const screenplay::NamesById& people);
// The same with each line's text::count_visible_chars given by `own(scene,
// block)`, for a caller that has counted them.
std::uint64_t episode_visible_length(
    const std::vector<script::Scene>& scenes, std::uint64_t episode,
    const screenplay::NamesById& people,
    const std::function<std::int64_t(std::size_t scene, std::size_t block)>& own);

// A model step's fixed label and the hint that follows its failure text.
struct ModelStep {
  std::string_view label;
  std::string_view hint;
};

inline constexpr ModelStep kWholeEpisodeStep{"本集正文", "请重新生成本集"};
inline constexpr ModelStep kOutlineStep{"场次大纲", "请重新预估后再生成"};
inline constexpr ModelStep kScenePhaseStep{"场次正文", "请重试生成失败的场次"};
inline constexpr ModelStep kSceneRewriteStep{"本场正文", "请重转本场"};
inline constexpr ModelStep kArchitectureStep{"剧集架构",
                                             "请缩小章节范围，或点「重新预估」后再生成"};

// The failure as the author reads it: the kind's text, "，" and the hint; a
// provider failure is the provider's own text without label or hint.
std::string describe_step_error(const screenplay::ScriptAiError& error,
                                std::string_view provider_name, const ModelStep& step);

}  // namespace quillstead::convert
