// Redeeming a relation scan estimate: the ticket judged against the book as
// it is now (the same settings, chapters and people it was computed from,
// under 900 seconds old), then the batch begun in the slot. Both run under
// the book lock held by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "llm/provider.h"
#include "work/relation_scan.h"

namespace quillstead::ai::relations {

inline constexpr std::string_view kScanTicketStale =
    "这次角色关系整理的估算已失效，需要重新估算并确认。";
inline constexpr std::string_view kScanRunning = "人物关系正在整理中";

// The number of target chapters of the plan made again, or the refusal.
std::expected<std::size_t, AppError> check_relation_scan_ticket(
    work::RelationScanSlot& slot, db::Connection& conn, std::string_view ticket,
    const work::ScanModelChoice& choice, std::chrono::steady_clock::time_point now);

// What the task of a begun batch works on.
struct ScanBegin {
  quillstead::relations::RelationScanPlan plan;
  work::ScanModelChoice choice;
  std::shared_ptr<work::RelationScanRun> run;
};

struct BeginOutcome {
  bool had_ticket = false;
  std::optional<ScanBegin> begun;  // none for a batch without target chapters
};

// Takes the ticket and resets the status for its batch: completed at once
// without target chapters, else running with a new run record.
BeginOutcome begin_relation_scan(work::RelationScanSlot& slot, const llm::PriceTriple& prices);

}  // namespace quillstead::ai::relations
