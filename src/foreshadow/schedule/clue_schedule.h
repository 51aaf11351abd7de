// The clue schedule of the chapter being written: which clue groups are
// overdue, due, approaching or long unmentioned there, most urgent first, and
// the reveal titles of clues still ahead, which the text must not give away.
// It only reads: the registry, the due dates and the mention index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/due.h"

namespace quillstead::foreshadow::schedule {

struct ClueScheduleSettings {
  std::uint32_t approach_within = 2;
  std::uint32_t dormant_after = 8;
  std::uint32_t max_items = 6;
};

// The preference `dormantAfter` as the schedule takes it: 1 to 99.
std::uint32_t dormant_after_of(std::uint64_t preference);

enum class DueKind { Overdue, Due, Approaching, Dormant };

struct DueStatus {
  DueKind kind = DueKind::Due;
  // `by` for Overdue, `within` for Approaching, `since` for Dormant; 0 for Due.
  std::uint64_t chapters = 0;
  friend bool operator==(const DueStatus&, const DueStatus&) = default;
};

struct ScheduledClue {
  std::int64_t clue_id = 0;
  std::int64_t chapter_id = 0;  // of the group's representative passage
  std::uint32_t start = 0;      // its current start, UTF-16 units
  std::string title;            // the quote's first 24 characters
  std::string quote;
  DueDate date;  // as stored
  DueStatus due;
};

struct ClueSchedule {
  std::vector<ScheduledClue> items;
  std::vector<std::int64_t> extra_clue_ids;
  std::vector<std::string> reveal_titles;
};

struct LinkedReveal {
  std::int64_t reveal_id = 0;
  std::string title;
  std::optional<std::int64_t> chapter_id;  // of the reveal's own passage
  friend bool operator==(const LinkedReveal&, const LinkedReveal&) = default;
};

struct ClueDetail {
  std::int64_t clue_id = 0;
  std::int64_t anchor_id = 0;  // the group's passage in the item's chapter
  std::vector<LinkedReveal> reveals;
};

// `order` is the draft's live chapters in reading order; `current` is the
// 1-based place of the chapter being written in it.
std::expected<ClueSchedule, AppError> foreshadow_schedule_for_chapter(
    db::Connection& conn, std::span<const std::int64_t> order, std::size_t current,
    const ClueScheduleSettings& settings);

// For each item, in order: its passage's anchor and its linked reveals by id.
// An item without a passage in its chapter is a Database error.
std::expected<std::vector<ClueDetail>, AppError> clue_anchor_in_chapter(
    db::Connection& conn, std::span<const ScheduledClue> items);

}  // namespace quillstead::foreshadow::schedule
