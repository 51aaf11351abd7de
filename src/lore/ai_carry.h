// Carrying the language model's analysis of a chapter through a rename of
// its text: the observations, the candidate sources (and the candidates
// derived from them), the analysis baseline and the stage structure. These
// run inside the caller's write transaction and never commit; a failure
// leaves the caller to roll back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/name_replacement.h"
#include "text/utf8.h"

namespace quillstead::lore {

// Moves the observations, candidate sources and baseline of the chapter's
// analysed text through `replacement`, whose positions lie in `old_text` (the
// chapter text before the edit). Changes nothing when the chapter has no
// current analysis or no replaced occurrence survives in the analysed text.
std::expected<void, AppError> carry_ai_data_through_edit(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view old_text,
                                                         const NameReplacement& replacement);

// Moves the stored stages and mood spans of the chapter from `old_text` onto
// `new_text`: exactly through `replacement` when one is given (and every
// boundary maps), otherwise through the line delta of the two texts. Only a
// structure the author shaped (manual, or with a manual mood span) is moved.
std::expected<void, AppError> carry_chapter_structure_through_edit(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::optional<NameReplacement>& replacement);

// The line of `lines` that an observation stands in: by its stored start
// when it has one, otherwise the first line holding its quote (ellipses and
// white space at both ends stripped).
std::optional<text::ByteRange> locate_observation_line(std::string_view text,
                                                       const std::vector<text::ByteRange>& lines,
                                                       std::optional<std::uint64_t> start,
                                                       std::string_view quote);

// A quote of at most 80 characters of `line` around character `position`,
// with "…" where it was cut, trimmed of white space at both ends.
std::string excerpt_around(std::string_view line, std::size_t position);

}  // namespace quillstead::lore
