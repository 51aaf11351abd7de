// The answer of get_chapter: one live chapter as the editor opens it, with
// its text, its script lines in step with the text (drafts other than the
// main novel draft), its standing and its stage view.
#pragma once

#include <nlohmann/json.hpp>

#include "structure/chapter_analysis.h"

namespace quillstead::chapters {

// "id", "draftId", "scriptLines" (drafts other than 1), "title", "content",
// "contentHash" (of the stored text; save_chapter takes it back), "wordCount",
// "changeStatus", then the stage members, in this order.
nlohmann::ordered_json chapter_view_json(const ai::structure::ChapterAnalysis& chapter);

}  // namespace quillstead::chapters
