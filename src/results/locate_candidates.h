// Finds where a candidate's data stands in the analysed chapters, for a
// candidate whose sources predate the source rows or were kept only as a
// payload. Reads nothing but its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lore/candidates.h"
#include "results/evidence.h"

namespace quillstead::ai::results {

// (chapter id, extraction baseline text), in chapter id order.
using AnalysedText = std::pair<std::int64_t, std::string>;

// The found's name and aliases when `term` is one of them, else `term` alone.
std::vector<std::u32string> found_names_for(const lore::Found& found, std::string_view term);

// Mention lines first, then field values, links and the parent, each as a
// one-piece `Found` with a byte span of its chapter's baseline.
std::vector<SourceItem> locate_candidate_sources(const lore::Found& found,
                                                 std::span<const AnalysedText> chapters);

}  // namespace quillstead::ai::results
