// Speech lines of a screenplay: a speaker, a colon, the spoken words. The
// speaker may carry bracketed remarks and a voice mark ("VO" or "OS").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::script {

struct ParenRun {
  std::size_t start = 0;  // bytes of the text given
  std::size_t end = 0;
  bool bracketed = false;
};

// Runs covering every byte once; "(" closes only with ")", "（" only with
// "）", and brackets do not nest.
std::vector<ParenRun> split_parentheticals(std::string_view text);

// The same runs handed to `use(run)` in order, without a list.
template <class Use>
void for_each_parenthetical(std::string_view text, Use&& use) {
  constexpr std::string_view kOpen = "（", kClose = "）";
  std::size_t p = 0;
  std::size_t s = 0;
  // The next of each opening bracket, searched again only once passed.
  std::size_t ascii = text.find('(');
  std::size_t full = text.find(kOpen);
  while (true) {
    if (ascii < p) ascii = text.find('(', p);
    if (full < p) full = text.find(kOpen, p);
    const auto open = ascii < full ? ascii : full;
    if (open == std::string_view::npos) {
      if (s < text.size()) use(ParenRun{s, text.size(), false});
      return;
    }
    const bool is_full = open == full;
    const std::size_t after_open = open + (is_full ? kOpen.size() : 1);
    const auto close = is_full ? text.find(kClose, after_open) : text.find(')', after_open);
    if (close == std::string_view::npos) {
      p = after_open;
      continue;
    }
    const std::size_t after_close = close + (is_full ? kClose.size() : 1);
    if (s < open) use(ParenRun{s, open, false});
    use(ParenRun{open, after_close, true});
    s = p = after_close;
  }
}

// The text between a bracketed run's brackets.
std::string_view bracket_inner(std::string_view run);

// "inner", "vo", "内心", "内心独白" → "VO"; "off", "os", "ov", "画外音" → "OS".
std::optional<std::string> voice_from_mark(std::string_view mark);

// A run of the spoken words; a bracketed one holds the text between its
// brackets.
struct SpeechPart {
  std::string text;
  bool bracketed = false;
  friend bool operator==(const SpeechPart&, const SpeechPart&) = default;
};

struct SpeechLine {
  std::string name;
  // Where the name's characters stand in the line, in bytes: two ranges for
  // a name that a bracketed remark interrupts.
  std::vector<std::pair<std::size_t, std::size_t>> name_spans;
  std::vector<std::string> notes;
  std::vector<SpeechPart> parts;
  std::optional<std::string> voice;
  bool has_colon = false;
};

// Never fails: a line without a colon is all speaker and no words.
SpeechLine parse_speech_line(std::string_view line);

// What parse_speech_line reads of the speaker, as views: for writers that
// go line by line without building the lists.
struct SpeakerView {
  std::optional<std::pair<std::size_t, std::size_t>> colon;
  std::string_view part;   // the line before the colon
  std::string_view name;   // into the line, or into the scratch text given
  std::string_view voice;  // "VO", "OS" or empty
};
SpeakerView view_speaker(std::string_view line, std::string& scratch);

// A bracketed remark of the speaker (the text between its brackets): sets
// `voice` when it carries a voice mark; answers its note, empty for none.
std::string_view speaker_remark(std::string_view inner, std::string_view& voice);

// Only the `name` of parse_speech_line, for passes over many lines.
std::string speaker_name(std::string_view line);

// Byte offset of the colon that ends the speaker part, and its length.
std::optional<std::pair<std::size_t, std::size_t>> find_speech_colon(std::string_view line);

}  // namespace quillstead::script
