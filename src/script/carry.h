// Carrying a chapter's line records through an edit of its text that came
// without records of its own (the editor's plain saves).
#pragma once

#include <string_view>
#include <vector>

#include "script/script_line.h"

namespace quillstead::script {

// The records of `old_lines` (in step with `old_text`) moved onto
// `new_text`: a line the edit kept keeps its record wherever it went, the
// rewritten lines of a changed run take the records of the lines they
// replaced in order, and lines added beyond those are bare action lines.
std::vector<ScriptLine> carry_script_lines(std::string_view old_text,
                                           const std::vector<ScriptLine>& old_lines,
                                           std::string_view new_text);

}  // namespace quillstead::script
