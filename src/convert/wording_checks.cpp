#include "convert/wording_checks.h"

#include <algorithm>
#include <array>

#include "screenplay/render.h"
#include "text/word_count.h"

namespace quillstead::convert {

namespace {

constexpr auto kNotPronoun = std::to_array<std::string_view>(
    {"他人", "他日", "他乡", "他处", "他年", "他方", "他项", "他山之石", "它山之石"});

}  // namespace

bool starts_with_pronoun(std::string_view text) {
  if (!text.starts_with("他") && !text.starts_with("她") && !text.starts_with("它")) return false;
  return std::ranges::none_of(kNotPronoun, [&](std::string_view w) { return text.starts_with(w); });
}

std::uint64_t episode_visible_length(const std::vector<script::Scene>& scenes,
                                     std::uint64_t episode, const screenplay::NamesById& people) {
  std::string rendered;
  screenplay::render_screenplay(rendered, screenplay::ScreenplayFormat::Txt, scenes, episode,
                                people, false, false);
  return static_cast<std::uint64_t>(text::count_visible_chars(rendered));
}

std::string describe_step_error(const screenplay::ScriptAiError& error, std::string_view provider,
                                const ModelStep& step) {
  return screenplay::script_failure_text(error, provider, step.label, step.hint);
}

}  // namespace quillstead::convert
