// The meme step of a continuation run: the details of the memes found around
// the cursor are fetched from the wiki, on the blocking pool, and the run
// gives up on them the moment its request is cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "continuation/continue_assembly.h"
#include "memes/db/view.h"
#include "memes/sync/state.h"
#include "runtime/runtime.h"

namespace quillstead::continuation {

struct MemeDetails {
  bool cancelled = false;
  std::vector<memes::MemeView> entries;  // empty: no meme block
};

// The settings are read again before each fetch and after the last: memes
// switched off meanwhile add no block. A failed fetch or entry is skipped.
MemeDetails fetch_continue_memes(const MemeFinding& finding, memes::MemeSlots& memes,
                                 const std::filesystem::path& config_folder,
                                 const runtime::CancelFlag& cancel);

}  // namespace quillstead::continuation
