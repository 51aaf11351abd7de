// The grouping phase: one request that asks which pending candidates name the
// same thing, stored as the candidates' shared group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai_run/context.h"
#include "ai_run/prepare.h"
#include "candidates/candidates.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::run {

// Called when the run is not cancelled and the extraction stored something.
void run_grouping_phase(RunContext& ctx, const std::optional<ChapterSelection>& selection);

inline constexpr std::size_t kGroupingLimit = 400;
inline constexpr std::uint32_t kGroupingMaxTokens = 4096;
inline constexpr std::string_view kGroupingPhase = "summary";

// The system text of the grouping request.
extern const std::string_view kGroupingPrompt;

// A candidate as it was sent; what is stored later is compared with it.
struct GroupingItem {
  std::string type;
  std::vector<std::string> aliases;
  std::int64_t id = 0;
  std::string name;
  std::string brief;
  friend bool operator==(const GroupingItem&, const GroupingItem&) = default;
};

GroupingItem grouping_item(const PendingCandidate& candidate);

// Candidate id to its group's leader, the smallest id of the group.
using GroupAssignment = std::map<std::int64_t, std::int64_t>;

// The pending candidates in review order, without those an ignored version of
// a chapter vouches for. With `chapters` (a JSON id list) only those chapters'
// candidates, their briefs emptied.
std::expected<std::vector<PendingCandidate>, AppError> load_groupable_candidates(
    db::Connection& conn, const std::optional<std::string>& chapters);

// A compact JSON array of {"aliases","brief","id","name","type"}.
std::string grouping_request_text(std::span<const GroupingItem> items);

// None when the reply is not one {"groups":[…]} object. A group keeps the sent
// ids no earlier group took; fewer than two, or an author category mixed with
// any other type, drops it.
std::optional<GroupAssignment> read_group_answer(std::string_view reply,
                                                 std::span<const GroupingItem> items);

// Writes `same_group` of the sent candidates that are still pending and as
// they were sent; a group with a member changed meanwhile is dropped whole.
std::expected<bool, AppError> store_candidate_groups(
    db::Connection& conn, const std::optional<ChapterSelection>& selection,
    std::span<const GroupingItem> items, const GroupAssignment& assignment);

}  // namespace quillstead::ai::run
