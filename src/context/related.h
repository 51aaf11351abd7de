// What a chapter should move forward and must not reach yet: the people on
// stage and their planned relation turns, the foreshadowing clues that need
// attention, and the boundaries (the next telling's event, later plan turns,
// reveals still ahead). Only reads, on the caller's connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

// Reveals with their own passage, or tied to a clue of a group with a
// passage in the draft ?1 (the linked clue itself, or a member of that
// group), or (main draft only) tied to no clue at all; title and passage
// chapter, by id. Each branch walks keys: the group's clues through the
// members' group index rather than a scan of every clue per link.
inline constexpr std::string_view kBoundaryReveals =
    "SELECT r.title, a.chapter_ref FROM foreshadow_registry_reveals r "
    "LEFT JOIN foreshadow_registry_anchors a ON a.id = r.anchor_id "
    "WHERE r.anchor_id IS NOT NULL "
    "OR EXISTS (SELECT 1 FROM foreshadow_registry_links l "
    "JOIN foreshadow_registry_clues c ON c.id = l.clue_id "
    "JOIN foreshadow_registry_anchors sa ON sa.id = c.anchor_id "
    "JOIN live_chapters lc ON lc.id = sa.chapter_ref "
    "WHERE l.reveal_id = r.id AND lc.draft_id = ?1) "
    "OR EXISTS (SELECT 1 FROM foreshadow_registry_links l "
    "JOIN foreshadow_registry_clue_members m ON m.group_id = l.clue_id "
    "JOIN foreshadow_registry_clues c ON c.id = m.member_id "
    "JOIN foreshadow_registry_anchors sa ON sa.id = c.anchor_id "
    "JOIN live_chapters lc ON lc.id = sa.chapter_ref "
    "WHERE l.reveal_id = r.id AND lc.draft_id = ?1) "
    "OR (?1 = 1 AND NOT EXISTS (SELECT 1 FROM foreshadow_registry_links l "
    "WHERE l.reveal_id = r.id)) "
    "ORDER BY r.id";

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
