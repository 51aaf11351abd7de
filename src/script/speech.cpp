#include "script/speech.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "text/utf8.h"

namespace quillstead::script {
namespace {

constexpr std::string_view kFullOpen = "（";
constexpr std::string_view kFullClose = "）";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text between a bracketed run's brackets.
std::string_view bracket_inner(std::string_view run) {
  const bool full = run.starts_with(kFullOpen);
  run.remove_prefix(full ? kFullOpen.size() : 1);
  run.remove_suffix(full ? kFullClose.size() : 1);
  return run;
}

}  // namespace

std::vector<ParenRun> split_parentheticals(std::string_view text) {
  std::vector<ParenRun> runs;
  std::size_t p = 0;
  std::size_t s = 0;
  while (true) {
    const auto ascii = text.find('(', p);
    const auto full = text.find(kFullOpen, p);
    const auto open = std::min(ascii, full);
    if (open == std::string_view::npos) {
      if (s < text.size()) runs.push_back({s, text.size(), false});
      return runs;
    }
    const bool is_full = open == full;
    const std::size_t after_open = open + (is_full ? kFullOpen.size() : 1);
    const auto close = is_full ? text.find(kFullClose, after_open) : text.find(')', after_open);
    if (close == std::string_view::npos) {
      p = after_open;
      continue;
    }
    const std::size_t after_close = close + (is_full ? kFullClose.size() : 1);
    if (s < open) runs.push_back({s, open, false});
    runs.push_back({open, after_close, true});
    s = p = after_close;
  }
}

std::optional<std::string> voice_from_mark(std::string_view mark) {
  const std::string lower = ascii_lower(mark);
  if (lower == "inner" || lower == "vo" || mark == "内心" || mark == "内心独白") return "VO";
  if (lower == "off" || lower == "os" || lower == "ov" || mark == "画外音") return "OS";
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> find_speech_colon(std::string_view line) {
  if (const auto full = line.find("："); full != std::string_view::npos)
    return std::pair{full, std::size_t{3}};
  std::size_t pos = 0;
  for (int n = 0; n < 16 && pos < line.size(); ++n) {
    if (line[pos] == ':') return std::pair{pos, std::size_t{1}};
    text::decode_utf8(line, pos);
  }
  return std::nullopt;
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
  if (rest.size() >= 2) {
    const std::string tail = ascii_lower(rest.substr(rest.size() - 2));
    if (tail == "vo") {
      s.voice = "VO";
    } else if (tail == "os" || tail == "ov") {
      s.voice = "OS";
    }
    if (s.voice) rest.remove_suffix(2);
  }
  s.name = text::trim_white(rest);
  return s;
}

}  // namespace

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
    const std::size_t lead = static_cast<std::size_t>(s.name.data() - s.plain.data());
    const std::size_t name_end = lead + out.name.size();
    std::size_t at = 0;  // where the run begins in the joined plain text
    for (const auto& run : runs) {
      if (run.bracketed) continue;
      const std::size_t len = run.end - run.start;
      const std::size_t from = std::max(lead, at);
      const std::size_t to = std::min(name_end, at + len);
      if (from < to) out.name_spans.emplace_back(run.start + from - at, run.start + to - at);
      at += len;
    }
  }
  static constexpr std::array<std::string_view, 6> kSuffixes = {"内心独白", "画外音", "内心",
                                                                "vo",       "os",     "ov"};
  for (const auto& run : runs) {
    if (!run.bracketed) continue;
    const std::string_view inner = bracket_inner(speaker.substr(run.start, run.end - run.start));
    if (auto voice = voice_from_mark(inner)) {
      out.voice = std::move(voice);
      continue;
    }
    bool matched = false;
    for (const auto suffix : kSuffixes) {
      if (inner.size() < suffix.size()) continue;
      const std::size_t at = inner.size() - suffix.size();
      if (!text::is_char_boundary(inner, at)) continue;
      const std::string_view tail = inner.substr(at);
      if (ascii_lower(tail) != ascii_lower(suffix)) continue;
      out.voice = voice_from_mark(tail);
      const auto before = text::trim_white_end(inner.substr(0, at));
      if (!before.empty()) out.notes.emplace_back(before);
      matched = true;
      break;
    }
    if (!matched && !inner.empty()) out.notes.emplace_back(inner);
  }
  if (colon) {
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
