// The continuation prompt's "世界观" section: the chosen era and, for each
// card the prompt brings along, what the board says of it in that era. Only
// reads; refuses when the board changed since the page chose the era.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/prompt_assembly.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/card_reader.h"

namespace quillstead::world {

inline constexpr std::string_view kWorldChangedText =
    "世界观或设定刚有变化，请重新选择时代后再续写。";

// The board part of a continuation request.
struct WorldRequest {
  std::optional<std::string> era_id;
  std::optional<std::int64_t> world_revision;
  std::optional<std::string> world_stamp;
};

// A card the prompt brings along, as the prompt names it.
struct PromptCard {
  std::int64_t id = 0;
  std::string name;
};

// One labelled section of the prompt, weighed by its tier and rank and cut
// to its allowance of characters by the prompt builder.
struct PromptSection {
  std::string label;
  int tier = 0;
  int rank = 0;
  std::size_t allowance = 0;
  std::vector<std::string> pieces;
};

// What the continuation's receipt keeps of the era it used.
using Source = context::Source;

// Nothing without an era; otherwise the section is appended to `sections`.
std::expected<std::optional<Source>, AppError> world_prompt_section(
    db::Connection& conn, const WorldRequest& request, std::span<const PromptCard> cards,
    std::vector<PromptSection>& sections);

// The continuation prompt's world step: the section above for the cast, as
// an entry section of the prompt (one entry per piece).
std::expected<std::optional<Source>, AppError> continue_world_step(
    db::Connection& conn, const context::ContinueRequest& request,
    const std::vector<lore::EntityCard>& cast, context::ContinuePrompt& prompt);

}  // namespace quillstead::world
