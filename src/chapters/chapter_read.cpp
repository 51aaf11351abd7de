/*
 * Builds the JSON of one loaded chapter; the ordered object keeps members as assigned, so the
 * statement order is the output order.
 */
#include "chapters/chapter_read.h"

#include "text/hash.h"
#include "work/drafts.h"

namespace quillstead::chapters {

nlohmann::ordered_json chapter_view_json(const ai::structure::ChapterAnalysis& chapter) {
  nlohmann::ordered_json out;
  out["id"] = chapter.id;
  out["draftId"] = chapter.draft_id;
  // The writer's text is parsed again so that the lines nest as JSON values instead of one quoted
  // string.
  if (chapter.draft_id != work::kMainDraftId)
    out["scriptLines"] =
        nlohmann::ordered_json::parse(script::write_script_lines(chapter.script_lines));
  out["title"] = chapter.title;
  out["content"] = chapter.content;
  out["contentHash"] = text::content_hash(chapter.content);
  out["wordCount"] = chapter.word_count;
  out["changeStatus"] = ai::change_status_text(chapter.change_status);
  ai::structure::write_stage_view(out, chapter.stage_view);
  return out;
}

}  // namespace quillstead::chapters
