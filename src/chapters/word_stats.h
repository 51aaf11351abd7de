// Word statistics of a draft and the daily writing log they come from. The
// log holds, per local day and draft, the net words that saves added; only
// the save path adds to it.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::chapters {

struct WordStats {
  std::int64_t book_words = 0;   // live chapters of the draft
  std::int64_t today_words = 0;  // may be negative
  friend bool operator==(const WordStats&, const WordStats&) = default;
};

// Adds a save's word change (new count minus old) to today's row of the
// draft, the day as the database's local date. A change of 0 touches
// nothing. Runs inside the save's transaction, so both commit together.
std::expected<void, AppError> add_to_writing_log(db::Connection& conn, std::int64_t draft_id,
                                                 std::int64_t change);
// The same on a given day 'YYYY-MM-DD' instead of today.
std::expected<void, AppError> add_to_writing_log_on(db::Connection& conn, std::int64_t draft_id,
                                                    std::int64_t change, std::string_view day);

// Reads only; a missing or deleted draft is the Script failure
// "找不到这份稿，它可能已被删除".
std::expected<WordStats, AppError> read_word_stats(db::Connection& conn, std::int64_t draft_id);
// Its query, ?1 the draft: exposed so that its plan can be checked.
std::string_view word_stats_query();

// {"bookWords", "todayWords"} in this order.
nlohmann::ordered_json write_word_stats(const WordStats& stats);

}  // namespace quillstead::chapters
