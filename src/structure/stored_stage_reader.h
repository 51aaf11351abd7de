// The stored stage list read straight from its text when it is in the exact
// layout serialize_chapter_stages writes: compact, keys in declared order,
// absent members left out, emotions and moods by their written names, texts
// without escapes. Every save of a chapter with stored stages reads the list,
// and building a JSON value for it costs more than the rest of the reading.
//
// Anything else (white space, another key order, nulls, aliases, escapes, a
// number the writer never writes, any malformed text) is none, and the caller
// reads the text the general way: whatever this reads, the general way reads
// to the same list, so the two can never disagree on what is accepted.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "structure/stages.h"

namespace quillstead::ai::structure {

std::optional<std::vector<ChapterStage>> read_written_stage_list(std::string_view stages_json);

}  // namespace quillstead::ai::structure
