// The records that travel between the page and the back end while a card is
// renamed through the book, and the name check that opens every rename.
//
// The undo record is held by the page and comes back as it was sent, so it is
// untrusted: it is read strictly (unknown keys, a missing required key, a
// value of the wrong shape or range and an array of the wrong length are all
// refused with the reader's text, before the command touches the book).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::rename {

// One place the author ticked in the preview. `start` counts characters
// (scalar values), the unit of the preview's hits, and comes back unchanged.
struct RenamePick {
  std::int64_t chapter_id = 0;
  std::uint64_t start = 0;
  friend bool operator==(const RenamePick&, const RenamePick&) = default;
};

// One chapter a rename changed.
struct UndoChapter {
  std::int64_t chapter_id = 0;
  std::int64_t snapshot_id = 0;  // the 'rename' snapshot of the text before the rename
  std::string after_hash;        // rename_after_hash of the chapter right after it
  // UTF-8 byte offsets, ascending, in the text before the rename.
  std::vector<std::uint64_t> replaced_at;
  friend bool operator==(const UndoChapter&, const UndoChapter&) = default;
};

// The undo record of one rename; chapters in ascending id. The book's
// work_id and the hash of the card's rows as the rename left them tie the
// record to the book and the card it was made for.
struct RenameUndo {
  std::vector<UndoChapter> chapters;
  std::int64_t entity_id = 0;
  std::string from;  // trimmed old name
  std::string to;    // trimmed new name
  std::string work_id;
  std::string card_hash;  // rename_card_hash of the card right after the rename
  friend bool operator==(const RenameUndo&, const RenameUndo&) = default;
};

// The world board card editor's edit: the card as last received, its new
// name, notes and aliases, the places to rename and an undo to run first.
struct CardEdit {
  json::Json expected;
  std::string name;
  std::string notes;
  std::vector<std::string> aliases;
  std::vector<RenamePick> picks;
  std::optional<RenameUndo> undo;
};

// The reader's refusal texts name the record ("struct RenamePick", …); the
// command layer reports them as a failure of the argument.
std::expected<RenamePick, std::string> read_rename_pick(const json::Json& value);
std::expected<std::vector<RenamePick>, std::string> read_rename_picks(const json::Json& value);
std::expected<UndoChapter, std::string> read_undo_chapter(const json::Json& value);
std::expected<RenameUndo, std::string> read_rename_undo(const json::Json& value);
std::expected<CardEdit, std::string> read_card_edit(const json::Json& value);

// {"chapters":[{"chapterId","snapshotId","afterHash","replacedAt"}…],
//  "entityId","from","to","workId","cardHash"} in that order.
json::OrderedJson rename_undo_to_value(const RenameUndo& undo);

struct RenameNames {
  std::string from;
  std::string to;
  friend bool operator==(const RenameNames&, const RenameNames&) = default;
};

// Both names trimmed of Unicode white space; a blank name ("名字不能为空"),
// a line break in either ("名字不能包含换行") or two equal names
// ("新旧叫法是一样的") is a Lore error.
std::expected<RenameNames, AppError> check_new_name(std::string_view from, std::string_view to);

}  // namespace quillstead::rename
