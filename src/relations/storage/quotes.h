// Finding an evidence quote again in its chapter's current text: at its
// stored place while the text is the one it was taken from, else by a search
// that must find it exactly once. Positions count UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "relations/observations.h"

namespace quillstead::relations {

// Whether `text` holds the whole `quote` at UTF-16 unit `offset`; a quote
// that is blank after trimming never does, nor an offset inside a surrogate
// pair or past the end.
bool quote_at_offset(std::string_view text, std::string_view quote, std::uint64_t offset);

// (start, end) of the row's quote in `text`, whose source hash is
// `source_hash`; none when it is gone, moved off its place or ambiguous.
std::optional<std::pair<std::uint64_t, std::uint64_t>> locate_observation_quote(
    const ObservationRow& row, std::string_view text, std::string_view source_hash);

}  // namespace quillstead::relations
