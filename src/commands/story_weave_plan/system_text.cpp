/*
 * Puts the system prompts together from the fixed pieces in `prompts`. Plan texts are built in
 * their novel wording first and reworded afterwards for a screenplay; beat texts pick the role
 * word while they are being built.
 */
#include "commands/story_weave_plan/system_text.h"

#include "commands/story_weave_plan/plan_prompts.h"

namespace quillstead::commands::story_weave_plan {

namespace p = prompts;

std::string plan_system_text(const std::optional<Replacement>& replacement, bool with_items) {
  // With items the replacement is not looked at: this text is used whole.
  if (with_items) return std::string(p::kPlanInspirationSystem);
  std::string out(p::kPlanOpening);
  if (!replacement) {
    out += p::kPlanMiddleFive;
  } else if (!replacement->kind) {
    out += p::kPlanMiddleReplaceAny;
  } else {
    // A set kind has its word placed between the brackets, for example 「转折」.
    out += p::kPlanMiddleReplaceKindHead;
    out += dimension_word(*replacement->kind);
    out += p::kPlanMiddleReplaceKindTail;
  }
  out += p::kPlanClosing;
  return out;
}

std::string plan_system_text_for(const PlanRequest& request, bool script) {
  std::string text = plan_system_text(request.replacement, !request.inspiration_ids.empty());
  if (!script) return text;
  // Each search resumes after the word just put in, so replaced text is not scanned again and the
  // loop ends.
  for (auto at = text.find(p::kNovelAuthor); at != std::string::npos;
       at = text.find(p::kNovelAuthor, at + p::kScriptAuthor.size()))
    text.replace(at, p::kNovelAuthor.size(), p::kScriptAuthor);
  return text;
}

// With `script` true and `cause` false the text is 帮助, 剧本, the common part, then the beat
// instruction.
std::string beat_system_text(bool script, bool cause) {
  std::string out(p::kBeatSystemHead);
  out += script ? p::kBeatRoleScript : p::kBeatRoleNovel;
  out += p::kBeatSystemCommon;
  out += cause ? p::kCauseInstruction : p::kBeatInstruction;
  return out;
}

}  // namespace quillstead::commands::story_weave_plan
