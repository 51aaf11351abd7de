#include "script/speech_words.h"

#include <algorithm>
#include <array>

#include "text/byte_search.h"
#include "text/utf8.h"

namespace quillstead::script {

namespace {

// Words that hold 说, 问, 道 or 答 without telling speech: passed over whole.
constexpr auto kNotSpeech = std::to_array<std::string_view>(
    {"小说", "传说", "听说", "据说", "说明", "说服", "说法", "学说", "问题", "学问", "疑问", "山道",
     "知道", "味道", "街道", "道路", "道具", "滴滴答答", "答案"});
// Longer verbs first, so that 说了一句 is not read as 说.
constexpr auto kSpeechVerbs = std::to_array<std::string_view>(
    {"说了一句", "说了句", "叫道", "答道", "回答", "嘱咐", "吩咐", "告诉", "提醒", "骂道", "嘀咕",
     "低语", "笑道", "冷声道", "喝道", "说", "问", "喊"});
constexpr std::size_t kLookAhead = 9;

bool opens_quote(char32_t c) { return closing_quote(c) != 0; }

std::size_t skip_white(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t next = at;
    if (!text::is_white_space(text::decode_utf8(text, next))) break;
    at = next;
  }
  return at;
}

// What follows a speech verb: quoted or colon-led words make it direct.
bool introduces_quote(std::string_view text, std::size_t at) {
  at = skip_white(text, at);
  for (std::size_t looked = 0; looked < kLookAhead && at < text.size(); ++looked) {
    const char32_t c = text::decode_utf8(text, at);
    if (opens_quote(c) || c == U':' || c == U'：') return true;
    if (c == U'，' || c == U',') {
      at = skip_white(text, at);
      if (at >= text.size()) return false;
      const char32_t next = text::decode_utf8(text, at);
      return next == U'「' || next == U'『' || next == U'"' || next == U'\u201C';
    }
    switch (c) {
      case U'。':
      case U'、':
      case U'！':
      case U'；':
      case U'？':
      case U'!':
      case U';':
      case U'?':
        return false;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

char32_t closing_quote(char32_t c) {
  switch (c) {
    case U'"':
      return U'"';
    case U'\u201C':
      return U'\u201D';
    case U'\u300C':
      return U'\u300D';
    case U'\u300E':
      return U'\u300F';
    default:
      return 0;
  }
}

std::span<const std::string_view> speech_verbs() { return kSpeechVerbs; }

SpeechInNarration script_word_check(std::string_view text) {
  static const text::AnyWord kAnyVerb(kSpeechVerbs);
  return script_word_check(text, kAnyVerb.in(text));
}

SpeechInNarration script_word_check(std::string_view text, bool holds_verb) {
  // Most picture lines hold no speech verb at all; the walk below is only
  // for those that do.
  if (!holds_verb) return SpeechInNarration::None;
  bool reported = false;
  std::size_t p = 0;
  while (p < text.size()) {
    const auto rest = text.substr(p);
    if (const auto word = std::ranges::find_if(
            kNotSpeech, [&](std::string_view w) { return rest.starts_with(w); });
        word != kNotSpeech.end()) {
      p += word->size();
      continue;
    }
    if (const auto verb = std::ranges::find_if(
            kSpeechVerbs, [&](std::string_view w) { return rest.starts_with(w); });
        verb != kSpeechVerbs.end()) {
      p += verb->size();
      if (introduces_quote(text, p)) return SpeechInNarration::Direct;
      reported = true;
      continue;
    }
    const char32_t c = text::decode_utf8(text, p);
    if (const char32_t close = closing_quote(c)) {
      // Quoted words are never scanned; an unclosed quote hides nothing.
      for (std::size_t at = p; at < text.size();)
        if (text::decode_utf8(text, at) == close) {
          p = at;
          break;
        }
    }
  }
  return reported ? SpeechInNarration::Reported : SpeechInNarration::None;
}

}  // namespace quillstead::script
