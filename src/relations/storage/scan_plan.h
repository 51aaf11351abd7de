// Which chapters a relation scan reads, why, and with which prior text. The
// estimate shows the plan and the start computes it again: the two must be
// equal, or the start is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::relations {

// The numbers are stored nowhere but are what the evidence store is told.
enum class ScanReason : std::uint8_t {
  New = 0,            // has text, never scanned
  Changed = 1,        // text changed since its scan
  RuleUpdate = 2,     // unchanged, scanned under an older rule version
  ContextUpdate = 3,  // unchanged, but evidence rests on a previous chapter that changed
  Context = 4,        // not scanned: only the prior text of a ContextUpdate target
};

struct PlannedScanChapter {
  std::optional<std::int64_t> previous_chapter;
  std::string title;
  std::string content;
  std::int64_t chapter_id = 0;
  bool context_changed = false;
  ScanReason scan_reason = ScanReason::New;
};

struct ScanCharacter {
  std::string name;
  std::vector<std::string> aliases;
};

struct RelationScanPlan {
  std::vector<PlannedScanChapter> targets;   // reading order
  std::vector<PlannedScanChapter> contexts;  // order of first need
  std::vector<ScanCharacter> characters;     // live person cards by id
  bool contiguous = false;
};

// Draft 1 only. `chapter_ids` absent: the whole draft. Fails with an `Ai`
// message when the choice is empty, not one run while one is required, or
// names a chapter that is gone.
std::expected<RelationScanPlan, AppError> plan_relation_scan(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& chapter_ids,
    bool require_contiguous, const std::vector<std::int64_t>& context_chapter_ids);

// Entry by entry below `n`; the caller compares the lengths.
bool same_planned_chapters(const std::vector<PlannedScanChapter>& a,
                           const std::vector<PlannedScanChapter>& b, std::size_t n);
bool same_scan_characters(const std::vector<ScanCharacter>& a, const std::vector<ScanCharacter>& b,
                          std::size_t n);

}  // namespace quillstead::relations
