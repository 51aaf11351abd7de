/*
 * Turns setting_plans rows into Plan values: load_setting_plans selects kPlanColumns for one draft
 * and hands each row to read_setting_plan_rows, which picks values by column number, so the column
 * list and those numbers must change together.
 */
#include "lore/setting_snapshot.h"

#include <limits>
#include <string>

namespace quillstead::lore {

db::Result<Plan> read_setting_plan_rows(const db::Statement& row) {
  Plan plan;
  plan.id = row.int64(0);
  plan.entity_id = row.int64(1);
  plan.key = row.text(2);
  plan.value = row.text(3);
  plan.target_id = row.optional_int64(4);
  plan.action = row.text(5) == "end" ? PlanAction::End : PlanAction::Set;
  plan.chapter_id = row.optional_int64(6);
  if (auto ordinal = row.optional_int64(7)) {
    // The range is checked in 64 bits before the cast, since the cast alone would wrap: 4294967296
    // would become 0. A NULL leaves the ordinal absent.
    if (*ordinal < 0 || *ordinal > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(AppError::database("ordinal out of range at column index 7: " +
                                                std::to_string(*ordinal)));
    plan.ordinal = static_cast<std::uint32_t>(*ordinal);
  }
  plan.note = row.text(8);
  plan.weave_ref = row.optional_text(9);
  auto affinity = affinity_from_sql(row, 10);
  if (!affinity) return std::unexpected(std::move(affinity.error()));
  plan.relation_affinity = *affinity;
  plan.color = row.optional_text(11);
  return plan;
}

db::Result<std::vector<Plan>> load_setting_plans(db::Connection& conn, std::int64_t draft_id) {
  static const std::string sql =
      "SELECT " + std::string(kPlanColumns) + " FROM setting_plans WHERE draft_id=?1 ORDER BY id";
  return db::query_all(conn, sql, read_setting_plan_rows, draft_id);
}

}  // namespace quillstead::lore
