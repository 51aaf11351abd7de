// Taking a confirmation back from its undo record: the person pairs its
// relation alignment changed are put back, the cards it made go (unless the
// author has built on them since), and aliases, fields, links, values,
// candidates and changes return to how they were. The record comes back from
// the page: every row it names must be one its kept rows show, still as the
// confirmation left it, or the whole record is refused and nothing changes.
#pragma once

#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/confirm_records.h"

namespace quillstead::ai::results {

inline constexpr std::string_view kLaterRelationText = "这张新人物卡之后新增了关系，不能撤销入库。";
inline constexpr std::string_view kWorldUseText =
    "世界观里还引用着这张卡，不能撤销入库。可以从设定页删除，保留找回的机会。";

// Inside the caller's transaction; the caller rolls back on failure.
std::expected<void, AppError> undo_confirmation_in(db::Connection& conn, const ConfirmUndo& undo);

// In a transaction of its own: everything or nothing.
std::expected<void, AppError> undo_confirmation(db::Connection& conn, const ConfirmUndo& undo);

}  // namespace quillstead::ai::results
