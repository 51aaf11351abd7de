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

// Only the `name` of parse_speech_line, for passes over many lines.
std::string speaker_name(std::string_view line);

// Byte offset of the colon that ends the speaker part, and its length.
std::optional<std::pair<std::size_t, std::size_t>> find_speech_colon(std::string_view line);

}  // namespace quillstead::script
