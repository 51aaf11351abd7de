#include "chapters/script_scenes.h"

#include <algorithm>
#include <set>

#include "script/rebuild.h"

namespace quillstead::chapters {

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
    for (; line < h.line && begin != std::string_view::npos; ++line) {
      const auto nl = text.find('\n', begin);
      begin = nl == std::string_view::npos ? nl : nl + 1;
    }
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
