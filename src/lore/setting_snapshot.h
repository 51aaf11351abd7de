// Readers of the novel draft's setting as a whole: the position of each
// novel chapter, and a draft's setting plans read row by row into `Plan`.
// Positions count from 1 in draft 1's reading order (0 stands before its
// first chapter); callers pass that order as chapters::draft_chapter_ids
// gives it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "lore/field_trash.h"

namespace quillstead::lore {

// The columns a plan is read from, in read_setting_plan_rows' order; a
// statement selects them as "SELECT " + kPlanColumns + " FROM setting_plans …".
inline constexpr std::string_view kPlanColumns =
    "id,entity_id,key,value,target_id,action,chapter_id,ordinal,note,weave_ref,"
    "relation_affinity,timeline_color";

// One row of kPlanColumns. "end" is End and any other action Set; an ordinal
// outside 0–4294967295 or an unknown affinity word is a column error.
db::Result<Plan> read_setting_plan_rows(const db::Statement& row);

// The draft's plans by id; the first row that does not read ends the read.
db::Result<std::vector<Plan>> load_setting_plans(db::Connection& conn, std::int64_t draft_id);

}  // namespace quillstead::lore
