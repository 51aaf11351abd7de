#include "chapters/script_scenes.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "script/rebuild.h"

namespace quillstead::chapters {

namespace {

// Where the line `count` lines after the one beginning at `begin` begins;
// npos when the text has fewer line breaks.
std::size_t skip_lines(std::string_view text, std::size_t begin, std::size_t count) {
  constexpr std::size_t kBlock = 64;
  const char* p = text.data();
  std::size_t at = begin;
  for (; count > 0; --count) {
    // Whole blocks with fewer line breaks than are left are counted, not
    // searched one break at a time: the lines are short and many.
    while (text.size() - at >= kBlock) {
      // Bytes wide, so that the count runs on whole vector registers.
      std::uint8_t breaks = 0;
      for (std::size_t i = 0; i < kBlock; ++i)
        breaks = static_cast<std::uint8_t>(breaks + (p[at + i] == '\n'));
      if (breaks >= count) break;
      count -= breaks;
      at += kBlock;
    }
    const auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) return nl;
    at = nl + 1;
  }
  return at;
}

}  // namespace

std::vector<ScriptSceneRef> list_script_scenes(std::string_view text,
                                               const std::vector<script::ScriptLine>& lines) {
  std::vector<ScriptSceneRef> out;
  const auto texts = script::split_lines(text);
  for (std::size_t i = 0; i < texts.size() && i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (!line.detail || line.k != script::LineKind::Heading || !line.sid) continue;
    std::string title(texts[i]);
    if (line.hf == 1) {
      if (auto slug = script::parse_scene_slug(line.tm.value_or("日"), line.ie.value_or("内"))) {
        std::string label = slug->first + "/" + slug->second;
        title = title.empty() ? label : label + " " + title;
      }
    }
    out.push_back({*line.sid, std::move(title)});
  }
  return out;
}

std::vector<script::ScriptLine> script_lines_in_step(std::string_view text,
                                                     std::optional<std::string_view> stored) {
  std::vector<script::ScriptLine> lines;
  if (stored) {
    if (auto parsed = script::parse_script_lines(*stored)) lines = std::move(*parsed);
  }
  return script::sync_script_lines(text, std::move(lines));
}

std::vector<ScriptSceneRef> list_stored_script_scenes(std::string_view text,
                                                      std::optional<std::string_view> stored) {
  auto lean = stored ? script::read_stored_headings(*stored) : script::StoredHeadings{};
  if (!lean) return list_script_scenes(text, script_lines_in_step(text, stored));
  // As sync_script_lines brings the headings in step, then list_script_scenes
  // titles them; the text is walked only as far as the last heading's line,
  // and a heading past its end is cut.
  std::vector<ScriptSceneRef> out;
  std::set<std::string, std::less<>> used;
  std::size_t line = 0, begin = 0;  // where the text's line `line` begins
  for (const auto& h : lean->headings) {
    if (begin != std::string_view::npos) begin = skip_lines(text, begin, h.line - line);
    line = h.line;
    if (begin == std::string_view::npos) break;
    std::string id;
    if (h.detail && h.sid && !h.sid->empty() && !used.contains(*h.sid)) {
      id = *h.sid;
    } else {
      id = "line-" + std::to_string(h.line + 1);
      while (used.contains(id)) id += '-';
    }
    used.insert(id);
    const auto end = text.find('\n', begin);
    std::string title(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (h.hf == 1) {
      if (auto slug = script::parse_scene_slug(h.tm.value_or("日"), h.ie.value_or("内"))) {
        std::string label = slug->first + "/" + slug->second;
        title = title.empty() ? label : label + " " + title;
      }
    }
    out.push_back({std::move(id), std::move(title)});
  }
  return out;
}

}  // namespace quillstead::chapters
