// Speech told inside a picture line: the scan that both the tidying of
// generated scenes and the quality rules run over narration.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillstead::script {

enum class SpeechInNarration : std::uint8_t { Direct = 0, Reported = 1, None = 2 };

// Direct: a speech verb introduces a quotation or a colon; Reported: a
// speech verb without one; None: no speech verb outside quotations.
SpeechInNarration script_word_check(std::string_view text);
// The same, told whether the text holds one of speech_verbs() anywhere.
SpeechInNarration script_word_check(std::string_view text, bool holds_verb);
// The speech verbs the check looks for.
std::span<const std::string_view> speech_verbs();

// The mark that closes a quotation opened by `c` (the straight double
// quote, “, 「 or 『); 0 for any other character.
char32_t closing_quote(char32_t c);

}  // namespace quillstead::script
