// Turning a rename through the book around from its undo record. The record
// comes back from the page and is trusted for nothing: its names pass the
// same check as the rename's; a record of another book, or one whose live
// card no longer hashes to what the rename left, is refused whole before
// anything is written; and a chapter is written back only when its
// whole current state (text and script lines) hashes to what the rename
// left and its snapshot is a 'rename' snapshot of that very chapter; any
// other chapter is left alone and reported. Inside the caller's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "rename/rename_records.h"

namespace quillstead::rename {

inline constexpr std::string_view kScriptLinesUnrestorable = "无法恢复这一集的场次格式";
inline constexpr std::string_view kUndoOfAnotherBook = "这次改名不是在当前这本书里做的，无法撤销";
inline constexpr std::string_view kUndoCardChanged = "设定在改名之后又有改动，无法撤销这次改名";

struct RenameUndoResult {
  std::uint64_t restored = 0;
  std::vector<std::string> skipped;  // titles as they stand now, in the record's order
  bool name_restored = false;
  friend bool operator==(const RenameUndoResult&, const RenameUndoResult&) = default;
};

std::expected<RenameUndoResult, AppError> undo_rename(db::Connection& conn, const RenameUndo& undo);

// The refusal of a record the open book never handed out (or that was used):
// what undo_rename's own checks of the record say first, else
// kUndoCardChanged. Reads only.
AppError unissued_rename_undo_error(db::Connection& conn, const RenameUndo& undo);

// Whether the record's card carries `alias`.
std::expected<bool, AppError> undo_alias_exists(db::Connection& conn, const RenameUndo& undo,
                                                std::string_view alias);

// {"restored","skipped","nameRestored"} in that order.
json::OrderedJson rename_undo_result_json(const RenameUndoResult& result);

}  // namespace quillstead::rename
