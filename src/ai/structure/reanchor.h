// Carrying stored stages and their reader-mood spans from the text they were
// cut on onto the chapter's current text. The result either tiles the new
// text with the same stages (same count, order, titles and attributes) or is
// none: stages are never merged, split, added or removed here.
#pragma once

#include <cstddef>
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

// Old characters [old_start, old_end) reappear unchanged from new_start on.
struct MatchedCharRun {
  std::size_t old_start = 0;
  std::size_t old_end = 0;
  std::size_t new_start = 0;
  friend bool operator==(const MatchedCharRun&, const MatchedCharRun&) = default;
};

// The matched runs (in characters, in text order) of the bounded character
// diff of two whole texts; none past 64 edits or 64 characters of length
// difference.
std::optional<std::vector<MatchedCharRun>> diff_text_chars(std::string_view old_text,
                                                           std::string_view new_text);

// The spans of `old_text` onto `new_text` (both normalised) the way a carry
// moves mood spans: parts that cannot be carried are dropped. None when an
// end is not a character boundary of `old_text`.
std::optional<std::vector<MoodSpan>> carry_spans_onto(std::string_view old_text,
                                                      std::string_view new_text,
                                                      const std::vector<MoodSpan>& spans);

// Whether the stages (only the titled ones with `titled_only`) hold a letter
// or digit that none of their mood spans covers; a gap whose ends are no
// character boundaries, or that runs backwards or past the text, counts too.
bool mood_coverage_has_gap(std::string_view text, const std::vector<ChapterStage>& stages,
                           bool titled_only);

}  // namespace quillstead::ai::structure
