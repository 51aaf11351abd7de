// Carrying stored stages and their reader-mood spans from the text they were
// cut on onto the chapter's current text. The result either tiles the new
// text with the same stages (same count, order, titles and attributes) or is
// none: stages are never merged, split, added or removed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "structure/stages.h"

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
void fit_mood_spans(std::vector<ChapterStage>& stages, std::vector<ChapterMoodSpan> spans);

// Entry i: the UTF-16 offset at which character i starts; one entry past the
// last character (the UTF-16 length). Offsets are looked up by binary search,
// and only an exact hit is a character boundary.
std::vector<std::uint64_t> utf16_prefix_table(std::string_view text);

// One entry per character of the newline-normalised form of a raw text: the
// byte offset in the raw text and the UTF-16 offset in the normalised text
// just after it, preceded by (0, 0). A CR LF pair is one entry.
struct TextPosition {
  std::size_t byte = 0;
  std::uint64_t utf16 = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
std::vector<TextPosition> paragraph_spans(std::string_view raw_text);

// The start of the first whole paragraph (a line begun and ended inside the
// range, or running to the text's end) within characters [start, end).
std::optional<std::size_t> first_whole_paragraph(std::u32string_view text, std::size_t start,
                                                 std::size_t end);

// Whether the stages (only the titled ones with `titled_only`) leave a letter
// or digit of the normalised text outside every mood span. A gap whose ends
// are not character boundaries, run backwards or past the text counts too.
bool mood_coverage_has_gap(std::string_view text, const std::vector<ChapterStage>& stages,
                           bool titled_only);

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
std::optional<std::vector<ChapterMoodSpan>> carry_spans_onto(
    std::string_view old_text, std::string_view new_text,
    const std::vector<ChapterMoodSpan>& spans);

}  // namespace quillstead::ai::structure
