/*
 * Formats a number as a default title, a pure step that first_free_title repeats with rising
 * numbers until one is free.
 */
#include "chapters/titles.h"

#include "script/text_helpers.h"

namespace quillstead::chapters {

std::string default_chapter_title(std::uint32_t n, bool is_script) {
  if (is_script) return "第" + std::to_string(n) + "集";
  return "第" + script::chinese_numeral(n) + "章";
}

std::string default_volume_title(std::uint32_t n) {
  return "第" + script::chinese_numeral(n) + "卷";
}

}  // namespace quillstead::chapters
