// Inputs of the structure step for tests: a chapter's paragraph table and a
// `StructureInput` as the run builds it from a chapter row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/structure/structure_input.h"
#include "text/utf8.h"

namespace quillstead::testing {

// The paragraph table of a normalised text, counted the simple way.
inline ai::structure::ParagraphTable table_of(std::string_view text) {
  ai::structure::ParagraphTable table;
  std::size_t line_begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    const std::string_view line = text.substr(line_begin, i - line_begin);
    table.line_starts.push_back(text::utf16_length(text.substr(0, line_begin)));
    if (text::has_letter_or_digit(line))
      table.paragraph_lines.push_back(table.line_starts.size() - 1);
    line_begin = i + 1;
  }
  table.length = text::utf16_length(text);
  return table;
}

// The input of chapter `id` with `content` (LF line breaks) and its current
// stages, as read at revision `edit_version`.
inline ai::structure::StructureInput input_of(std::int64_t id, std::string content,
                                              std::vector<ai::structure::ChapterStage> stages,
                                              std::int64_t edit_version = 0) {
  ai::structure::StructureInput input;
  input.title = "第一章";
  input.paragraphs = table_of(content);
  input.length = input.paragraphs.length;
  input.content = std::move(content);
  input.stages = std::move(stages);
  input.chapter_id = id;
  input.edit_version = edit_version;
  return input;
}

}  // namespace quillstead::testing
