/*
 * Renders a storyboard view as one Markdown string. render_storyboard_markdown writes the totals
 * and the episode assets, then hands each scene to scene_section, which adds its notices, one
 * table with the shots of its clips, and the prompts below. The section writers append to the same
 * string, so their order of calls is the order on the page.
 */
#include "screenplay/storyboard/markdown.h"

#include <cstdint>

#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

constexpr std::string_view kTableHead =
    "\n### 剪辑分镜表\n\n| 片段 / 子镜头 | 时间 | 景别 | 运镜 | 构图与画面 |\n"
    "| --- | --- | --- | --- | --- |\n";

// Adds through unsigned because signed overflow is undefined: 2147483647 + 1 wraps to -2147483648.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A bare pipe would end the cell and a line break the row, so a|b becomes a\|b and a CR LF pair
// two spaces.
std::string cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else if (c == '\r' || c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// Times count from the start of the clip: shots of 3 and 5 seconds give 0–3 and 3–8, and the next
// clip begins at 0 again.
void shot_rows(std::string& out, const ClipView& c) {
  std::int32_t start = 0;
  for (std::size_t i = 0; i < c.clip.shots.size(); ++i) {
    const auto& s = c.clip.shots[i];
    const auto end = add32(start, s.seconds);
    out.append("| ").append(c.id).append(" / ").append(std::to_string(i + 1)).append(" | ");
    out.append(std::to_string(start)).append("–").append(std::to_string(end)).append(" 秒（");
    out.append(std::to_string(s.seconds)).append(" 秒） | ").append(cell(s.shot)).append(" | ");
    out.append(cell(s.camera)).append(" | ").append(cell(s.picture)).append(" |\n");
    start = end;
  }
}

// Four spaces make each line part of a Markdown code block, so marks inside a prompt show as
// typed. A final line break adds no empty line.
void indented(std::string& out, std::string_view prompt) {
  while (!prompt.empty()) {
    auto lf = prompt.find('\n');
    auto line = prompt.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.append("    ").append(line) += '\n';
    if (lf == std::string_view::npos) break;
    prompt.remove_prefix(lf + 1);
  }
}

void scene_section(std::string& out, const SceneView& s) {
  out.append("\n## ").append(s.number).append(" ").append(s.heading) += '\n';
  if (s.stale) out += "\n> 剧本已改动，分镜可能过时。\n";
  if (s.omitted_lines + s.omitted_actions != 0)
    out.append("\n未进入分镜：")
        .append(std::to_string(s.omitted_lines))
        .append(" 句台词，")
        .append(std::to_string(s.omitted_actions))
        .append(" 个动作。\n");
  for (const auto& w : s.warnings) out.append("\n> ").append(w) += '\n';
  out += kTableHead;
  for (const auto& c : s.clips) shot_rows(out, c);
  out += "\n### 片段提示词\n";
  // A second pass, because prompts between the shot rows would break the table apart.
  for (const auto& c : s.clips) {
    out.append("\n#### 片段 ").append(c.id) += '\n';
    for (const auto& w : c.clip.warnings) out.append("\n> ").append(w) += '\n';
    out += '\n';
    indented(out, c.prompt);
  }
}

}  // namespace

std::expected<std::string, AppError> render_storyboard_markdown(const StoryboardView& view) {
  // Assets alone are enough; the overview then counts 0 scenes.
  if (view.scenes.empty() && !view.assets)
    return std::unexpected(AppError::script("请先生成本集的分镜或资产"));
  std::size_t clips = 0;
  std::int32_t seconds = 0;
  for (const auto& s : view.scenes) {
    clips += s.clips.size();
    for (const auto& c : s.clips) seconds = add32(seconds, c.clip.seconds);
  }
  std::string out;
  out.append("# ").append(view.title).append(" · 影视分镜稿\n\n## 本集概览\n\n竖屏 9:16 · 已保存 ");
  out.append(std::to_string(view.scenes.size())).append(" 场 · ").append(std::to_string(clips));
  out.append(" 个片段 · ").append(std::to_string(seconds)).append(" 秒\n");
  if (const auto& a = view.assets) {
    if (!a->tone.empty()) out.append("\n情感基调：").append(a->tone) += '\n';
    if (!a->arc.empty()) out.append("\n情绪曲线：").append(a->arc) += '\n';
    // Trimmed at the end because the next scene section brings its own blank line.
    out.append("\n").append(text::trim_white_end(a->prompt)) += '\n';
  }
  for (const auto& s : view.scenes) scene_section(out, s);
  return out;
}

}  // namespace quillstead::screenplay::storyboard
