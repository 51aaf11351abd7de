#include "convert/wording_checks.h"

#include <algorithm>
#include <array>

#include "screenplay/cast.h"
#include "screenplay/render.h"
#include "script/text_helpers.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::convert {

namespace {

constexpr auto kNotPronoun = std::to_array<std::string_view>(
    {"他人", "他日", "他乡", "他处", "他年", "他方", "他项", "他山之石", "它山之石"});

}  // namespace

bool starts_with_pronoun(std::string_view text) {
  if (!text.starts_with("他") && !text.starts_with("她") && !text.starts_with("它")) return false;
  return std::ranges::none_of(kNotPronoun, [&](std::string_view w) { return text.starts_with(w); });
}

// Counted piece by piece as render_screenplay writes the plain text, without
// writing it: every piece it joins starts or ends with a whole character, so
// the counts add up.
std::uint64_t episode_visible_length(const std::vector<script::Scene>& scenes,
                                     std::uint64_t episode, const screenplay::NamesById& people) {
  return episode_visible_length(scenes, episode, people, [&](std::size_t s, std::size_t b) {
    return text::count_visible_chars(scenes[s].blocks[b].text);
  });
}

// A line break and a space are both white space, so a line's own count is
// that of its text with the breaks folded; only a marker's shown text needs
// the folded line.
std::uint64_t episode_visible_length(
    const std::vector<script::Scene>& scenes, std::uint64_t episode,
    const screenplay::NamesById& people,
    const std::function<std::int64_t(std::size_t scene, std::size_t block)>& own) {
  const auto visible = [](std::string_view t) { return text::count_visible_chars(t); };
  const auto digits = [](std::uint64_t n) {
    return static_cast<std::int64_t>(std::to_string(n).size());
  };
  std::int64_t n = 0;
  std::uint64_t number = 0;
  std::string scratch;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    const auto& scene = scenes[s];
    if (!(scene.id.starts_with("unheaded") && scene.heading.empty())) {
      ++number;
      // "E-N", "地点：" and the location; then the slug; then "人物：" and the cast.
      const std::string folded = script::flatten_line_breaks(scene.heading);
      const auto location = text::trim_white(folded);
      n += digits(episode) + 1 + digits(number) + 3 +
           (text::is_blank(location) ? 2 : visible(location));
      if (scene.slug) n += visible(scene.slug->time) + visible(scene.slug->place);
      const auto cast = screenplay::map_cast_entries(scene, people);
      n += 3 + (cast.empty() ? 0 : static_cast<std::int64_t>(cast.size()) - 1);
      for (const auto& name : cast) n += visible(name);
    }
    for (std::size_t b = 0; b < scene.blocks.size(); ++b) {
      const auto& block = scene.blocks[b];
      const std::int64_t count = own(s, b);
      // Blank: nothing but white space.
      if (count == 0) continue;
      switch (block.type) {
        case script::BlockType::Action:
          n += 1 + count;  // the "▲"
          break;
        case script::BlockType::Flash: {
          std::string_view line = block.text;
          if (line.find('\n') != std::string_view::npos ||
              line.find('\r') != std::string_view::npos) {
            scratch = script::flatten_line_breaks(line);
            line = scratch;
          }
          n += visible(screenplay::marker_display_text(line));
          break;
        }
        case script::BlockType::Transition:
          n += count + (block.text == "黑屏切一下" || block.text == "快切" ? 2 : 0);
          break;
        case script::BlockType::Plain:
        case script::BlockType::Speech:
          n += count;
          break;
      }
    }
  }
  return static_cast<std::uint64_t>(n);
}

std::string describe_step_error(const screenplay::ScriptAiError& error, std::string_view provider,
                                const ModelStep& step) {
  return screenplay::script_failure_text(error, provider, step.label, step.hint);
}

}  // namespace quillstead::convert
