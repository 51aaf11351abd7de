// Carrying the foreshadow anchors of a chapter through a replacement of its
// text. Runs inside the caller's write transaction and commits nothing; the
// only table written is the anchors' stored positions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::writing {

// An anchor whose passage the editor cleared in this save, as the editor knew
// it: `start` in UTF-16 units of the old text. It matches the anchor only
// when start and quote equal those of the anchor's old location.
struct ClearedAnchor {
  std::int64_t id = 0;
  std::uint64_t start = 0;
  std::string quote;
};

// Moves the stored position of every anchor of the chapter that a clue or a
// reveal uses from `old_text` to `new_text`; a passage that cannot be found
// again is recorded as removed, keeping its text for a later return.
// `cleared` is absent only for callers without an editor (the card rename);
// a given list, even an empty one, lets a passage deleted inside its line
// shrink to nothing instead of stretching over what replaced it.
std::expected<void, AppError> reposition_chapter_anchors(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, std::optional<std::span<const ClearedAnchor>> cleared);

}  // namespace quillstead::writing
