// A `StructureInput` for tests, as the run builds it from a chapter row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "structure/material.h"
#include "structure/structure_input.h"

namespace quillstead::testing {

// The input of chapter `id` with `content` (LF line breaks) and its current
// stages, as read at revision `edit_version`.
inline ai::structure::StructureInput input_of(std::int64_t id, std::string content,
                                              std::vector<ai::structure::ChapterStage> stages,
                                              std::int64_t edit_version = 0) {
  ai::structure::StructureInput input;
  input.title = "第一章";
  input.paragraphs = ai::structure::paragraph_table(content);
  input.length = input.paragraphs.length;
  input.content = std::move(content);
  input.stages = std::move(stages);
  input.chapter_id = id;
  input.edit_version = edit_version;
  return input;
}

}  // namespace quillstead::testing
