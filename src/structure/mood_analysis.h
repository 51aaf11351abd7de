// The reader-mood analysis: one request per batch of marked pieces of the
// structure material, showing the model each run of consecutive targets
// with a few earlier clues so it judges every piece in the order a reader
// meets it, and a retry mode for pieces the first answer left unrated or
// rated twice differently. The structure step's use of it (batches,
// retries, spans) is `run_mood_part`.
//
// Offsets are UTF-16 units of the newline-normalised content; byte lengths
// are UTF-8 bytes of it. Piece numbers count from 0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "llm/provider.h"
#include "structure/material.h"
#include "structure/stages.h"
#include "structure/structure_call.h"
#include "structure/structure_input.h"
#include "structure/structure_save.h"

namespace quillstead::ai::structure {

inline constexpr std::string_view kMoodGapText = "读者心理仍有片段缺报或范围不对";

struct MoodLabel {
  enum class Kind : std::uint8_t { Missing, Rated, Conflicting };
  Kind kind = Kind::Missing;
  ReaderMood mood = ReaderMood::Tension;  // when rated
  std::uint8_t intensity = 0;             // when rated, 1 to 5
  friend bool operator==(const MoodLabel&, const MoodLabel&) = default;
};

// A non-negative JSON integer, or a text of decimal digits (trimmed, one
// leading "+" allowed) within 64 bits; none for anything else.
std::optional<std::uint64_t> whole_number_value(const json::Json& value);

// The request for `targets` (ascending, no repeats, numbers of
// `material.pieces`) on the normalised `content`.
llm::ChatRequest mood_request(std::span<const std::size_t> targets, std::string_view content,
                              const StructureMaterial& material, bool retry);

// One label per target from the answer text; an unreadable answer or
// element leaves its pieces missing.
std::vector<MoodLabel> read_mood_labels(std::string_view answer,
                                        std::span<const std::size_t> targets);

// The labels, none for a stop, or the call's failure. A bad answer in the
// first mode gives all labels missing, so the pieces are asked again.
using MoodCall = std::expected<std::optional<std::vector<MoodLabel>>, llm::LlmError>;
MoodCall analyse_reader_moods(std::span<const std::size_t> targets, std::string_view content,
                              const StructureMaterial& material, bool retry,
                              const ModelAccess& access);

struct MoodPart {
  std::vector<ChapterStage> stages;  // `stages` of the call with the chapter's spans fitted in
  PartOutcome outcome;
};

// The mood work of one chapter on `stages` (the input's current stages, or
// new ones of the main structure); none when a call handed back a stop.
std::optional<MoodPart> run_mood_part(const StructureInput& input, std::vector<ChapterStage> stages,
                                      const ModelAccess& access);

}  // namespace quillstead::ai::structure
