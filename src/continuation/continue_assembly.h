// The steps that turn a continuation request into its prompt, shared by the
// run and its previews so that a preview prices exactly what a run sends:
// the prompt with the world step and the clue schedule, then the memes.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context/budget.h"
#include "context/continue_request.h"
#include "context/prompt_assembly.h"
#include "error/app_error.h"
#include "memes/db/view.h"
#include "memes/sync/state.h"
#include "prefs/prefs.h"
#include "work/open_book.h"

namespace quillstead::continuation {

// Prose: continue or rewrite, lengths in visible characters, the text kept
// for recovery. Frame detail: 3 to 6 plot points, lengths in lines.
enum class ContinueMode { Prose, FrameDetail };

foreshadow::schedule::ClueScheduleSettings continue_clue_settings(const prefs::Prefs& prefs);

// Reads the book on its current draft's connection; the caller holds the
// book lock. `world` writes the prompt's world section; the command hands it
// in, as the world board's reading lives with the world commands.
std::expected<context::ContinuePrompt, AppError> assemble_continue_prompt(
    work::OpenBook& book, const context::ContinueRequest& request, const prefs::Prefs& prefs,
    ContinueMode mode, const context::WorldStep& world);

// What the fitted prompt carried and left out.
context::Receipt fitted_receipt(const context::FitReady& ready);

struct MemeFinding {
  std::vector<memes::MemeView> hits;
  std::string work_id;  // the key of the book's meme level
  int level = 1;        // the book's meme level: 0 off, 1 moderate, 2 open
};

// The catalogue's memes around the cursor, or none (frame detail, a rewrite,
// memes off for the program or the book, any failure on the way).
std::optional<MemeFinding> find_continue_memes(work::OpenBook& book,
                                               const context::ContinueRequest& request,
                                               const context::ContinuePrompt& prompt,
                                               ContinueMode mode, memes::MemeSlots& memes,
                                               const std::filesystem::path& config_folder,
                                               const prefs::Prefs& prefs);

}  // namespace quillstead::continuation
