// The memes of the local catalogue that fit a prose continuation, and the
// short reference section they add to its prompt at the book's meme level.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "context/prompt_assembly.h"
#include "db/sqlite.h"
#include "memes/db/store.h"
#include "memes/db/view.h"
#include "prefs/prefs.h"

namespace quillstead::continuation {

inline constexpr std::string_view kMemeSectionLabel = "梗词库参考";

// What of a continuation request the meme search reads.
struct MemeAsk {
  using Texts = std::array<std::string_view, 3>;
  std::string_view note;
  bool rewrite = false;
  bool prose = true;
  std::string_view recent_text;    // the last characters before the cursor
  std::string_view previous_tail;  // the end of the previous chapter
};

// 0 "off", 1 "moderate", 2 "open"; a book without an entry counts as moderate.
int book_meme_level(const prefs::Prefs& prefs, std::string_view work_id);

// At most two catalogue entries named around the cursor; none in plan mode,
// for a rewrite, with the memes module off, for a book without a work id or
// at level off, without a configuration folder, or when the search fails.
std::optional<std::vector<memes::MemeView>> continue_meme_hits(
    db::Connection& conn, const MemeAsk& ask, memes::MemeStoreSlot& store,
    const std::filesystem::path& config_folder, const prefs::Prefs& prefs);

// The prompt with the section "梗词库参考" appended, or unchanged at level 0
// or without hits.
context::ContinuePrompt meme_reference_block(context::ContinuePrompt prompt, int level,
                                             const std::vector<memes::MemeView>& hits);

}  // namespace quillstead::continuation
