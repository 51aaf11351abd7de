/*
 * Holds the steps between a continuation request and its prompt, as thin calls into the context,
 * meme and work code. The prompt is assembled first, because the meme search reads the text around
 * the cursor from it.
 */
#include "continuation/continue_assembly.h"

#include "continuation/meme_reference.h"
#include "work/book_state.h"

namespace quillstead::continuation {

// Only the middle value follows the author's settings; the other two are the same for every
// continuation.
foreshadow::schedule::ClueScheduleSettings continue_clue_settings(const prefs::Prefs& prefs) {
  return {2, foreshadow::schedule::dormant_after_of(prefs.dormant_after), 6};
}

std::expected<context::ContinuePrompt, AppError> assemble_continue_prompt(
    work::OpenBook& book, const context::ContinueRequest& request, const prefs::Prefs& prefs,
    ContinueMode mode, const context::WorldStep& world) {
  return context::build_continue_prompt(book.conn, request, continue_clue_settings(prefs),
                                        mode == ContinueMode::Prose, world);
}

// Copies the three parts, so the fitted prompt stays whole for its caller.
context::Receipt fitted_receipt(const context::FitReady& ready) {
  return {ready.world, ready.used, ready.omitted};
}

std::optional<MemeFinding> find_continue_memes(work::OpenBook& book,
                                               const context::ContinueRequest& request,
                                               const context::ContinuePrompt& prompt,
                                               ContinueMode mode, memes::MemeSlots& memes,
                                               const std::filesystem::path& config_folder,
                                               const prefs::Prefs& prefs) {
  const MemeAsk ask{request.note, request.rewrite, mode == ContinueMode::Prose, prompt.recent_text,
                    prompt.previous_tail};
  // A failed search and one that does not apply both come back as none, so memes never stop a
  // continuation.
  auto hits = continue_meme_hits(book.conn, ask, memes.store, config_folder, prefs);
  if (!hits) return std::nullopt;
  // The hits come only for a book with a work id.
  auto work_id = work::read_meta(book.conn, "work_id");
  // The first test is a failed read, the second a book without the entry.
  if (!work_id || !*work_id) return std::nullopt;
  // Looked up before the id is moved into the result.
  const int level = book_meme_level(prefs, **work_id);
  return MemeFinding{std::move(*hits), std::move(**work_id), level};
}

}  // namespace quillstead::continuation
