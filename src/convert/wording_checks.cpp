#include "convert/wording_checks.h"

namespace quillstead::convert {

SpeechInNarration script_word_check(std::string_view) { return SpeechInNarration::None; }
bool starts_with_pronoun(std::string_view) { return false; }
std::uint64_t episode_visible_length(const std::vector<script::Scene>&, std::uint64_t,
                                     const screenplay::NamesById&) {
  return 0;
}
std::string describe_step_error(const screenplay::ScriptAiError& error, std::string_view provider,
                                const ModelStep& step) {
  return screenplay::script_failure_text(error, provider, step.label, step.hint);
}

}  // namespace quillstead::convert
