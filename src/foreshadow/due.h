// Due chapters of clue groups: the record the pages send and receive, its
// storage in the head clue's row, and the rules that set and shift it. A due
// date is nothing, a chapter of the clue's draft, or a planned chapter number
// beyond the chapters written so far.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "json/writer.h"

namespace quillstead::foreshadow {

struct DueDate {
  std::optional<std::int64_t> chapter_id;
  std::optional<std::uint64_t> ordinal;  // 1-based place in the draft's reading order
  std::optional<std::string> source;     // "author" or "weave"
  bool empty() const { return !chapter_id && !ordinal && !source; }
  friend bool operator==(const DueDate&, const DueDate&) = default;
};

inline constexpr std::uint64_t kMaxDueOrdinal = 99999;

// Every key may be missing or null; unknown keys are ignored. The text is
// the problem for the shell's argument error.
std::expected<DueDate, std::string> read_due_date_json(const json::Json& value);
// All three keys, in the order chapterId, ordinal, source, null when absent.
json::OrderedJson serialize_due_date(const DueDate& due);
// The same object written as text, for answers written piece by piece.
void write_due_date_json(json::TextWriter& out, const DueDate& due);
// The three due columns (chapter, ordinal, source) from column `first` on; a
// value of the wrong type or a negative number is a Database error.
std::expected<DueDate, AppError> read_due_columns(const db::Statement& row, int first);

// The draft of the chapter holding the group's first passage (its own, then
// its members by id). A merged member's id is not a group: kClueChanged.
std::expected<std::int64_t, AppError> clue_draft_id(db::Connection& conn, std::int64_t clue_id);

// The stored columns as they are; a missing row is a Database error.
std::expected<DueDate, AppError> read_due_date(db::Connection& conn, std::int64_t clue_id);
// Writes the three columns unchanged; the table's CHECK rules still apply.
std::expected<void, AppError> write_due_date(db::Connection& conn, std::int64_t clue_id,
                                             const DueDate& due);

// The live chapters of a draft in the catalogue's reading order; a missing or
// deleted draft fails as the drafts do.
std::expected<std::vector<std::int64_t>, AppError> due_draft_chapters(db::Connection& conn,
                                                                      std::int64_t draft_id);

// The 1-based place of the due chapter among `chapters`, else the planned
// number, else none: what two due dates of one draft are compared by.
std::optional<std::uint64_t> due_position(const DueDate& due,
                                          std::span<const std::int64_t> chapters);

// Checks `due` against the clue's draft and stores it: a chapter must belong
// to that draft (a deleted chapter row counts) and comes without a number; a
// number within the written chapters becomes that chapter; a missing source
// becomes "author"; an empty record clears all three columns. Answers the
// date stored before. Refusals are InvalidOrder and change nothing.
std::expected<DueDate, AppError> apply_due_date(db::Connection& conn, std::int64_t clue_id,
                                                const DueDate& due);
// As apply_due_date, with the clue's draft and its chapters already read.
std::expected<DueDate, AppError> apply_due_date_in(db::Connection& conn, std::int64_t clue_id,
                                                   const DueDate& due, std::int64_t draft_id,
                                                   std::span<const std::int64_t> chapters);

// Moves the due date `chapters` places later (earlier when negative),
// counting from the stored chapter, else the stored number, else `from`; the
// result is at least the first chapter, and is applied as an author's number.
// Nothing to count from, or a number past the limit: InvalidOrder.
std::expected<DueDate, AppError> shift_due_date(db::Connection& conn, std::int64_t clue_id,
                                                const DueDate& before, std::int64_t chapters,
                                                std::optional<std::int64_t> from,
                                                std::int64_t draft_id,
                                                std::span<const std::int64_t> chapter_order);

// Whether `due` may be stored for a clue of `draft_id`: a chapter row of that
// draft (deleted or not) without a number, or a number in range, or nothing.
// The setting rules check this first; an undo that puts a date back checks
// only this, and converts or defaults nothing. InvalidOrder otherwise.
std::expected<void, AppError> check_due_date(db::Connection& conn, std::int64_t draft_id,
                                             const DueDate& due);

// The dormancy mute flag of a clue row; a missing row is a Database error.
std::expected<bool, AppError> read_dormant_muted(db::Connection& conn, std::int64_t clue_id);

}  // namespace quillstead::foreshadow
