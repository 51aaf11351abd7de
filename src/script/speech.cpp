/*
 * Reads the speaker, voice, remarks and spoken words out of a screenplay line. The line is cut at
 * its speech colon and the part before it is split into plain and bracketed runs: the plain ones
 * joined give the name, less a voice mark at its end, and the bracketed ones give notes or a
 * voice. view_speaker and parse_speech_line follow this path separately, one with views and one
 * with owned strings, so a change to the rules in one belongs in the other.
 */
#include "script/speech.h"

#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace quillstead::script {
namespace {

constexpr std::string_view kFullOpen = "（";
constexpr std::string_view kFullClose = "）";

// Bytes of multi-byte characters pass through unchanged, so UTF-8 text can be folded byte by byte.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` equals `lower` (in lower case) but for the case of its ASCII letters.
bool equals_folded(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() &&
         std::ranges::equal(s, lower, [](char a, char b) { return ascii_lower(a) == b; });
}

// "VO", "OS", or empty when the mark is no voice mark.
std::string_view voice_of_mark(std::string_view mark) {
  if (equals_folded(mark, "inner") || equals_folded(mark, "vo") || mark == "内心" ||
      mark == "内心独白")
    return "VO";
  if (equals_folded(mark, "off") || equals_folded(mark, "os") || equals_folded(mark, "ov") ||
      mark == "画外音")
    return "OS";
  return {};
}

// A voice mark that ends the name ("vo", "os", "ov" in any case) taken off
// `rest`: "VO", "OS", or empty.
std::string_view take_voice_tail(std::string_view& rest) {
  if (rest.size() < 2) return {};
  const std::string_view tail = rest.substr(rest.size() - 2);
  const std::string_view voice = equals_folded(tail, "vo")                                ? "VO"
                                 : equals_folded(tail, "os") || equals_folded(tail, "ov") ? "OS"
                                                                                          : "";
  if (!voice.empty()) rest.remove_suffix(2);
  return voice;
}

}  // namespace

// Expects a run with both its brackets, as for_each_parenthetical reports it. The opening bracket
// alone decides how many bytes come off each end, since the closing one is of the same kind.
std::string_view bracket_inner(std::string_view run) {
  const bool full = run.starts_with(kFullOpen);
  run.remove_prefix(full ? kFullOpen.size() : 1);
  run.remove_suffix(full ? kFullClose.size() : 1);
  return run;
}

std::vector<ParenRun> split_parentheticals(std::string_view text) {
  std::vector<ParenRun> runs;
  for_each_parenthetical(text, [&](const ParenRun& run) { runs.push_back(run); });
  return runs;
}

std::optional<std::string> voice_from_mark(std::string_view mark) {
  const std::string_view voice = voice_of_mark(mark);
  if (voice.empty()) return std::nullopt;
  return std::string(voice);
}

std::optional<std::pair<std::size_t, std::size_t>> find_speech_colon(std::string_view line) {
  // A full-width colon wins wherever it stands, even after an ASCII one: "A:b：c" is cut before
  // "c". Its length is 3 because that is its size in UTF-8.
  if (const auto full = line.find("："); full != std::string_view::npos)
    return std::pair{full, std::size_t{3}};
  std::size_t pos = 0;
  // An ASCII colon counts only among the first 16 characters, so one further on leaves the line
  // without a speech colon. Stepping by decoded characters, not bytes, gives Chinese names the
  // same room as Latin ones.
  for (int n = 0; n < 16 && pos < line.size(); ++n) {
    if (line[pos] == ':') return std::pair{pos, std::size_t{1}};
    text::decode_utf8(line, pos);
  }
  return std::nullopt;
}

SpeakerView view_speaker(std::string_view line, std::string& scratch) {
  SpeakerView v;
  v.colon = find_speech_colon(line);
  v.part = v.colon ? line.substr(0, v.colon->first) : line;
  // The plain runs joined: a view of the line while there is one.
  std::string_view plain;
  std::size_t pieces = 0;
  std::string_view remark_voice;
  for_each_parenthetical(v.part, [&](const ParenRun& run) {
    const std::string_view text = v.part.substr(run.start, run.end - run.start);
    if (run.bracketed) {
      speaker_remark(bracket_inner(text), remark_voice);
      return;
    }
    if (pieces == 0) {
      plain = text;
    } else {
      // The text is copied only when a second plain run turns up: "张(低声)三" needs "张三" joined,
      // while "张三(低声)" stays a view of the line. A name taken from `scratch` lasts only until that
      // string is changed, so a caller reusing it must be done with the earlier view.
      if (pieces == 1) scratch.assign(plain);
      scratch += text;
    }
    ++pieces;
  });
  if (pieces > 1) plain = scratch;
  std::string_view rest = text::trim_white_end(plain);
  const std::string_view voice = take_voice_tail(rest);
  v.name = text::trim_white(rest);
  // A remark's voice mark wins over the name's.
  v.voice = remark_voice.empty() ? voice : remark_voice;
  return v;
}

// `voice` is left alone when the remark has no mark, so a caller passing the same variable for
// several remarks keeps the last mark found.
std::string_view speaker_remark(std::string_view inner, std::string_view& voice) {
  if (const std::string_view mark = voice_of_mark(inner); !mark.empty()) {
    voice = mark;
    return {};
  }
  // No entry ends with another, so their order does not affect the result. "inner" and "off" are
  // absent: they count only as a whole remark, so "turns off" stays a note. By contrast "低声vo"
  // gives the voice "VO" and the note "低声".
  static constexpr std::array<std::string_view, 6> kSuffixes = {"内心独白", "画外音", "内心",
                                                                "vo",       "os",     "ov"};
  for (const auto suffix : kSuffixes) {
    if (inner.size() < suffix.size()) continue;
    const std::size_t at = inner.size() - suffix.size();
    const std::string_view tail = inner.substr(at);
    if (!equals_folded(tail, suffix) || !text::is_char_boundary(inner, at)) continue;
    voice = voice_of_mark(tail);
    return text::trim_white_end(inner.substr(0, at));
  }
  return inner;
}

namespace {

// The speaker part of a line with its runs, and the name read from its
// plain runs: a trailing voice mark taken off, white space trimmed.
struct Speaker {
  std::optional<std::pair<std::size_t, std::size_t>> colon;
  std::string_view part;
  std::vector<ParenRun> runs;
  std::string plain;      // the plain runs joined
  std::string_view name;  // into `plain`
  std::optional<std::string> voice;
};

Speaker read_speaker(std::string_view line) {
  Speaker s;
  s.colon = find_speech_colon(line);
  s.part = s.colon ? line.substr(0, s.colon->first) : line;
  s.runs = split_parentheticals(s.part);
  for (const auto& run : s.runs)
    if (!run.bracketed) s.plain += s.part.substr(run.start, run.end - run.start);
  std::string_view rest = text::trim_white_end(s.plain);
  if (const std::string_view voice = take_voice_tail(rest); !voice.empty())
    s.voice = std::string(voice);
  s.name = text::trim_white(rest);
  return s;
}

}  // namespace

// The name is copied out because it views a string inside the temporary Speaker, which is gone
// when the statement ends.
std::string speaker_name(std::string_view line) { return std::string(read_speaker(line).name); }

SpeechLine parse_speech_line(std::string_view line) {
  SpeechLine out;
  Speaker s = read_speaker(line);
  const auto& colon = s.colon;
  const std::string_view speaker = s.part;
  const auto& runs = s.runs;
  out.has_colon = colon.has_value();
  out.voice = std::move(s.voice);
  out.name = std::string(s.name);
  if (!out.name.empty()) {
    // The name is a view into `plain`, so the pointer difference is the number of bytes trimmed
    // from its front.
    const std::size_t lead = static_cast<std::size_t>(s.name.data() - s.plain.data());
    const std::size_t name_end = lead + out.name.size();
    std::size_t at = 0;  // where the run begins in the joined plain text
    for (const auto& run : runs) {
      if (run.bracketed) continue;
      const std::size_t len = run.end - run.start;
      // Clips each plain run to the name and shifts it from joined-text offsets back to line
      // offsets. In "张(低声)三" the name takes joined bytes 0 to 6; the second run starts at line
      // byte 11 with `at` 3, so the spans are 0 to 3 and 11 to 14.
      const std::size_t from = std::max(lead, at);
      const std::size_t to = std::min(name_end, at + len);
      if (from < to) out.name_spans.emplace_back(run.start + from - at, run.start + to - at);
      at += len;
    }
  }
  for (const auto& run : runs) {
    if (!run.bracketed) continue;
    std::string_view voice;
    const std::string_view note =
        speaker_remark(bracket_inner(speaker.substr(run.start, run.end - run.start)), voice);
    // Overrides a voice taken from the name, and the last marked remark wins: "李雷OS(vo)" ends as
    // "VO".
    if (!voice.empty()) out.voice = std::string(voice);
    if (!note.empty()) out.notes.emplace_back(note);
  }
  if (colon) {
    // Brackets after the colon stay in place among the words and are not searched for voice marks:
    // "你好(笑)" gives "你好" and a bracketed "笑".
    const std::string_view spoken = line.substr(colon->first + colon->second);
    for (const auto& run : split_parentheticals(spoken)) {
      const std::string_view piece = spoken.substr(run.start, run.end - run.start);
      out.parts.push_back(
          {std::string(run.bracketed ? bracket_inner(piece) : piece), run.bracketed});
    }
  }
  return out;
}

}  // namespace quillstead::script
