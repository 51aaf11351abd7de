// The checks and row operations that every row of a fact patch goes
// through, shared with plan fulfilment and the other writers of dated facts:
// chapter and colour checks, the validation of a row before it is written,
// the upsert of a fact row, the placing of a setting plan, and the readers
// that turn stored rows back into records.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "fact_edit/fact_patch.h"

namespace quillstead::facts {

inline constexpr std::string_view kStalePatchText = "这项内容已经改动，请重新打开后再试";

// The one answer to a patch that no longer fits the book.
AppError stale_patch_error();

// "关系" and "角色关系": a field under such a key without a target is a
// relation note, whose affinity is kept per draft.
bool is_relation_note_key(std::string_view key);
bool is_relation_note(const FactRow& row);
bool is_relation_note(const Plan& plan);

// The chapter must be a live chapter of the draft; InvalidOrder otherwise.
std::expected<void, AppError> chapter_in_draft(db::Connection& conn, std::int64_t draft_id,
                                               std::int64_t chapter_id);

// Absent, or "#" and six lower-case hexadecimal digits; "请选择有效的颜色"
// otherwise.
std::expected<void, AppError> check_timeline_color(const std::optional<std::string>& color);

// What a row must satisfy before it is written: a live card, a key, a value
// or an allowed target, and an end only on a field of several objects.
std::expected<void, AppError> validate_fact_row(db::Connection& conn, std::int64_t card_id,
                                                std::string_view key, std::string_view value,
                                                bool is_link, std::optional<std::int64_t> target,
                                                bool end_given);

// Inserts the row (no id) or rewrites row `row_id` in place, and keeps the
// relation note's affinity in the draft. A negative sort is replaced, in
// `row` too, by the place after the card's last row of that table.
std::expected<void, AppError> write_fact_row(db::Connection& conn, FactRow& row,
                                             std::optional<std::int64_t> row_id,
                                             std::int64_t draft_id);

// A plan sits either on a chapter of the draft or on an ordinal 1–99999; an
// ordinal that names an existing chapter (with `written_only`, one that has
// text) is moved onto it. InvalidOrder for any other placing.
std::expected<void, AppError> resolve_plan_position(db::Connection& conn, std::int64_t draft_id,
                                                    Plan& plan, bool written_only);

// The columns a link row is read from by read_link_fact_row.
inline constexpr std::string_view kLinkFactColumns =
    "label,from_chapter,until_chapter,sort,moved_unimplemented,timeline_color,timeline_note,"
    "affinity,replaces_chapter,relation_basis";
// One row of kLinkFactColumns; card, key and target come from `base`.
db::Result<FactRow> read_link_fact_row(const db::Statement& row, const FactRow& base);

// The stored row `row_id` as a record: the identity members (card, key,
// value, target, span, moved) of `identity`, the rest as stored.
std::expected<FactRow, AppError> card_row_fact(db::Connection& conn, const FactRow& identity,
                                               std::int64_t row_id, std::int64_t draft_id);

// The id of a stored row with the same content (card, key, value, target,
// span, moved), the one with the same sort first, then the newest.
db::Result<std::optional<std::int64_t>> find_equal_card_row(db::Connection& conn,
                                                            const FactRow& row);

// The draft's plan of that id, or the stale error.
std::expected<Plan, AppError> load_plan(db::Connection& conn, std::int64_t draft_id,
                                        std::int64_t plan_id);

bool plans_equal(const Plan& a, const Plan& b);

// The ids of the draft's live chapters in reading order, cut after the last
// one with words; empty when none has any.
std::expected<std::vector<std::int64_t>, AppError> written_prefix(db::Connection& conn,
                                                                  std::int64_t draft_id);

}  // namespace quillstead::facts
