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
// "找不到这份稿，它可能已被删除". `book_words`, when given, is the draft's
// total as the caller knows it to be; else the total remembered on this
// connection serves while nothing in the file has changed since, and only
// otherwise are the chapters summed.
std::expected<WordStats, AppError> read_word_stats(
    db::Connection& conn, std::int64_t draft_id,
    std::optional<std::int64_t> book_words = std::nullopt);
// The query of the sum, ?1 the draft: exposed so that its plan can be checked.
std::string_view word_stats_query();

// The draft's total as last read or remembered on this connection, when no
// row of the file has changed since; none otherwise.
std::optional<std::int64_t> remembered_book_words(db::Connection& conn, std::int64_t draft_id);
// Remembers `words` as the draft's total as the file stands now. Called only
// with a total that is true of the committed file.
void remember_book_words(db::Connection& conn, std::int64_t draft_id, std::int64_t words);

// {"bookWords", "todayWords"} in this order.
nlohmann::ordered_json write_word_stats(const WordStats& stats);

}  // namespace quillstead::chapters
