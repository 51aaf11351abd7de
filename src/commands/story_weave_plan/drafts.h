// The planners' saved drafts, one row of `story_weave_plans` per target (a
// weave fact's id, or "god:event:…" / "god:scene:…"), and the inspiration
// uses a draft records: every item that a model-proposed ball on the main
// line drew on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::commands::story_weave_plan {

inline constexpr std::string_view kBadPlanDraft = "编排草稿格式有误，请重试。";
inline constexpr std::string_view kUnreadablePlanDraft = "没能读取编排草稿，请重试。";

struct PlanInspirationUse {
  std::int64_t item_id = 0;
  std::string target;  // "plan:" + target id + ":" + ball id
  std::string label;   // "编排 · " + the ball's title (80 code points at most)
  friend bool operator==(const PlanInspirationUse&, const PlanInspirationUse&) = default;
};

using UseKey = std::pair<std::int64_t, std::string>;  // item id, target

// A draft the save accepts: a non-empty target and an object whose
// `version` is the integer 1. Otherwise "编排草稿格式有误，请重试。".
std::optional<AppError> check_plan_draft(std::string_view target_id, const json::Json& draft);

std::vector<PlanInspirationUse> plan_draft_uses(std::string_view target_id,
                                                const json::Json& draft);
std::set<UseKey> used_item_keys(const std::vector<PlanInspirationUse>& uses);
std::vector<PlanInspirationUse> drop_known_uses(std::vector<PlanInspirationUse> uses,
                                                const std::set<UseKey>& keys);
// None when the stored text is not JSON.
std::optional<json::Json> parse_stored_plan_draft(std::string_view text);

// The draft as compact JSON: keys in byte order, integers as integers.
std::string plan_draft_text(const json::Json& draft);

// The stored text of the target's draft, or none.
db::Result<std::optional<std::string>> stored_plan_draft(db::Connection& conn,
                                                         std::string_view target_id);
// The stored draft as JSON, none without a row; an unreadable text is
// "没能读取编排草稿，请重试。".
db::Result<std::optional<json::Json>> read_plan_draft(db::Connection& conn,
                                                      std::string_view target_id);
db::Result<void> upsert_plan_draft(db::Connection& conn, std::string_view target_id,
                                   const json::Json& draft, std::int64_t now);
db::Result<void> delete_plan_draft(db::Connection& conn, std::string_view target_id);

// What the uses are recorded under.
struct UseOwner {
  std::string book_uid;
  std::int64_t draft_id = 0;
};

// The draft row and its uses in one transaction across the book and the
// inspiration database, which is attached for it and detached after. An
// item missing or in the trash records nothing; a use already recorded
// keeps its row.
db::Result<void> save_plan_draft_with_uses(db::Connection& conn,
                                           const std::filesystem::path& inspiration_db,
                                           std::string_view target_id, const json::Json& draft,
                                           const std::vector<PlanInspirationUse>& uses,
                                           const UseOwner& owner, std::int64_t now);

}  // namespace quillstead::commands::story_weave_plan
