// The writing day: words written today and this week, the days written in a
// row, and the note for tomorrow, which is kept once per book in the main
// file's meta.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::overview {

struct WritingSummary {
  std::int64_t today = 0;
  std::int64_t week = 0;
  std::int64_t streak = 0;
  std::array<std::int64_t, 7> weekdays{};  // Monday first
  int weekday = 0;                         // 0 Monday … 6 Sunday
  std::string note;
  friend bool operator==(const WritingSummary&, const WritingSummary&) = default;
};

// Net words by days before today (0 = today), every draft added together.
using DaySums = std::map<std::int64_t, std::int64_t>;

// The figures of `sums` for a day whose weekday is `weekday`; the note is left empty.
WritingSummary summarize_days(const DaySums& sums, int weekday);

// Adds one draft's log, up to `today`, into `sums`.
std::expected<void, AppError> sum_draft_writing_log(db::Connection& conn, std::int64_t draft_id,
                                                    std::string_view today, DaySums& sums);

// Over every draft the book lists, wherever it is stored; a draft whose
// companion file cannot be found is left out. `main` is a connection to the
// main file at `main_path`.
std::expected<WritingSummary, AppError> compute_writing_summary(
    db::Connection& main, const std::filesystem::path& main_path);

json::OrderedJson writing_summary_json(const WritingSummary& summary);

inline constexpr std::size_t kTomorrowNoteChars = 200;

// Trimmed, its lines joined by one space, cut to 200 characters.
std::string normalize_tomorrow_note(std::string_view text);

// Stores the note unless it is already stored as it is; answers the note as
// stored. One immediate transaction on `main`.
std::expected<std::string, AppError> save_tomorrow_note(db::Connection& main,
                                                        std::string_view text);

}  // namespace quillstead::overview
