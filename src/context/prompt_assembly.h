// The continuation prompt of one request: the system text and the labelled
// sections drawn from the chapter, its frame, the story weave, the relations,
// the foreshadowing and the cast, with the numbers the model call needs.
// Only reads the book; the caller holds the connection and owns the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context/continue_prompt.h"
#include "context/continue_request.h"
#include "context/frame_context.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/schedule/clue_schedule.h"
#include "lore/card_reader.h"

namespace quillstead::context {

inline constexpr std::size_t kPromptBudget = 6000;

inline constexpr std::string_view kBaseTextChanged = "正文刚有改动，请再按一次续写。";
inline constexpr std::string_view kFrameRangeChanged = "框架范围刚有改动，请重新选中框架。";
inline constexpr std::string_view kTellingChanged = "本章讲述已更新，请重新选中写作框架。";

struct ContinuePrompt {
  std::string system;
  std::vector<ContextPiece> sections;
  std::vector<Omitted> omitted;
  std::optional<Source> world;
  std::size_t budget = kPromptBudget;
  float temperature = 0;
  std::uint32_t max_tokens = 0;
  std::vector<std::string> boundaries;  // before any cut; the job returns them
  std::string recent_text;
  std::string previous_tail;
  LengthPlan length_plan;
  std::int64_t draft_id = 0;
};

// The display label of an entry section: its label, then the start of its
// first entry and how many there are.
std::string entry_display_label(std::string_view label, const std::vector<ContextEntry>& entries);

// An entry section cut by whole lines.
ContextPiece entry_piece(std::string_view label, std::vector<ContextEntry> entries,
                         std::size_t limit, PieceClass klass, std::uint8_t priority = 0);

// The world board lives above this layer: the caller hands in the step that
// appends its section for the cast (prose mode only) and names the era used.
// It runs inside the prompt's read snapshot, so it only reads.
using WorldStep = std::function<std::expected<std::optional<Source>, AppError>(
    db::Connection& conn, const ContinueRequest& request, const std::vector<lore::EntityCard>& cast,
    ContinuePrompt& prompt)>;

// `prose` false asks for plot points for the frame instead of prose.
// `dormancy` goes unchanged to the foreshadow schedule.
std::expected<ContinuePrompt, AppError> build_continue_prompt(
    db::Connection& conn, const ContinueRequest& request,
    const foreshadow::schedule::ClueScheduleSettings& dormancy, bool prose,
    const WorldStep& world = {});

}  // namespace quillstead::context
