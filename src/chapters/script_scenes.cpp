#include "chapters/script_scenes.h"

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

}  // namespace quillstead::chapters
