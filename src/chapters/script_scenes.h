// The scenes of a screenplay episode as the catalogue lists them: one entry
// per heading line whose record carries a scene id, in line order.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "chapters/catalogue.h"
#include "script/script_line.h"

namespace quillstead::chapters {

// `lines` must already be in step with the text (one record per line). A
// heading formatted with a time/place slug is titled "日/内 城门" (or "日/内"
// for an empty line); any other heading by its line text.
std::vector<ScriptSceneRef> list_script_scenes(std::string_view text,
                                               const std::vector<script::ScriptLine>& lines);

// The stored column read as the catalogue and the editor see it: NULL or
// unreadable JSON gives an empty list, then brought in step with the text.
std::vector<script::ScriptLine> script_lines_in_step(std::string_view text,
                                                     std::optional<std::string_view> stored);

// list_script_scenes of script_lines_in_step, reading of the stored column
// only its headings when it is in the written form.
std::vector<ScriptSceneRef> list_stored_script_scenes(std::string_view text,
                                                      std::optional<std::string_view> stored);

}  // namespace quillstead::chapters
