/*
 * Checks an outline in one pass, holding each scene to the paragraph number expected next and then
 * to the limits on its texts.
 */
#include "script/outline_check.h"

#include "script/text_helpers.h"

namespace quillstead::script {

namespace {

bool is_int_ext(std::string_view text) {
  return text == "内" || text == "外" || text == "内外" || text == "内/外";
}

bool scene_in_form(const OutlineScene& scene) {
  if (!is_int_ext(scene.int_ext) || !is_single_line(scene.location, 120) ||
      !is_single_line(scene.time_of_day, 40) || !is_single_line(scene.summary, 500) ||
      scene.characters.size() > 50)
    return false;
  for (const auto& name : scene.characters)
    if (!is_single_line(name, 100)) return false;
  return true;
}

}  // namespace

std::optional<std::string> check_outline_ranges(const std::vector<OutlineScene>& scenes,
                                                const std::vector<SourceParagraph>& paragraphs) {
  const std::uint64_t first = paragraphs.empty() ? 0 : paragraphs.front().number;
  const std::uint64_t last = paragraphs.empty() ? 0 : paragraphs.back().number;
  std::uint64_t next = first;
  for (const auto& scene : scenes) {
    // With paragraphs 5 to 9, scenes 5–7 and 8–9 move next from 5 to 8 to 10. The range is tested
    // before the form, so its message wins when both are wrong.
    if (scene.start_para != next || scene.end_para < scene.start_para || scene.end_para > last)
      return "场景段号必须按顺序覆盖整个范围，且不能重叠";
    if (!scene_in_form(scene)) return "场景地点、时间或人物格式有误";
    next = scene.end_para + 1;
  }
  // Catches an outline that stops early or has no scenes, and an empty paragraph list.
  if (paragraphs.empty() || next != last + 1) return "场景大纲未覆盖全部原文";
  return std::nullopt;
}

}  // namespace quillstead::script
