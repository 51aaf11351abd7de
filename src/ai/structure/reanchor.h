// Carrying stored stages and their reader-mood spans from the text they were
// cut on onto the chapter's current text. The result either tiles the new
// text with the same stages (same count, order, titles and attributes) or is
// none: stages are never merged, split, added or removed here.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ai/structure/stages.h"

namespace quillstead::ai::structure {

// Both texts newline-normalised; `manual` allows an approximate mapping.
std::optional<std::vector<ChapterStage>> carry_stages_through_delta(
    std::string_view old_text, std::string_view new_text, const std::vector<ChapterStage>& stages,
    bool manual);

// The stored JSON read against the (normalised) source text and carried
// onto the (normalised) current text. An analysis whose boundaries no longer
// fit keeps its moods on one untitled stage over the whole text.
std::optional<std::vector<ChapterStage>> reanchor_stages(std::string_view source_text,
                                                         std::string_view current_text,
                                                         std::string_view stages_json, bool manual);

// The stored stages on their own source text, only while that text differs
// from the current one byte for byte and the stages still read against it.
std::optional<std::vector<ChapterStage>> stale_stage_list(std::string_view source_text,
                                                          std::string_view current_text,
                                                          std::string_view stages_json);

// Replaces the spans of every stage of a tiled list by `spans`, clipped to
// the stages and kept from overlapping.
void fit_mood_spans(std::vector<ChapterStage>& stages, std::vector<MoodSpan> spans);

}  // namespace quillstead::ai::structure
