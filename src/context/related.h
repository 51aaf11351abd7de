// What a chapter should move forward and must not reach yet: the people on
// stage and their planned relation turns, the foreshadowing clues that need
// attention, and the boundaries (the next telling's event, later plan turns,
// reveals still ahead). Only reads, on the caller's connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "context/chapter_context.h"
#include "context/continue_prompt.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "facts/as_of.h"
#include "foreshadow/schedule/clue_schedule.h"
#include "lore/card_reader.h"
#include "relations/roster.h"

namespace quillstead::context {

struct PlannedTurn {
  std::int64_t id = 0;
  std::int64_t ordinal = 0;
  std::string label;
  std::optional<std::string> affinity;  // the stored word
  relations::RelationPair pair;
};

struct DirectionRelated {
  std::vector<std::string> people;
  std::vector<relations::ResolvedPerson> cast;
  std::vector<PlannedTurn> plans;
  std::vector<foreshadow::schedule::ScheduledClue> clues;
  std::vector<foreshadow::schedule::ClueDetail> clue_details;
  std::vector<std::int64_t> extra_clue_ids;
  std::vector<std::string> boundaries;
};

// The cards `text` names, most named first, loaded without notes.
std::expected<std::vector<lore::EntityCard>, AppError> mentioned_cards(db::Connection& conn,
                                                                       std::string_view text);

// Only the direction hints pass `cast_ids`; without them `cast`, `plans` and
// `clue_details` stay empty.
std::expected<DirectionRelated, AppError> gather_related(
    db::Connection& conn, const ChapterContext& context,
    const std::optional<weave::Occurrence>& next, const std::vector<lore::EntityCard>& cast_cards,
    const foreshadow::schedule::ClueScheduleSettings& options,
    const std::optional<std::vector<std::int64_t>>& cast_ids);

// One 人物当前关系 entry per relation of the chapter's facts, in their order.
std::vector<ContextEntry> relation_lines(const std::vector<facts::PairRelation>& relations);

}  // namespace quillstead::context
