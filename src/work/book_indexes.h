// Indexes the program adds to a book file beyond those of its schema
// version, so that reads of a draft's catalogue and totals and of a
// chapter's snapshots cost the same in a long book as in a short one.
//
// They leave the file a plain file of its version: SQLite keeps every index
// up to date whichever program writes the file, a reader that does not know
// an index never uses it, and the names carry a prefix no schema script
// uses. Each is created when missing, so a file rebuilt or written elsewhere
// without them gets them back on its next open.
#pragma once

#include <array>
#include <expected>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

struct BookIndex {
  std::string_view name;
  std::string_view table;
  std::string_view columns;  // the column list, in index order
};

inline constexpr std::array kBookIndexes = {
    // Every column that the catalogue, the word totals and the book summary
    // read; in the table most of them sit after the chapter's text, so
    // without it each such read walks the text of the whole draft. The order
    // gives the catalogue its live chapters by (sort, id) without a sort.
    BookIndex{"quillstead_chapters_catalogue", "chapters",
              "draft_id, deleted_at, sort, id, volume_id, title, word_count, change_status, "
              "arc_id"},
    // The same columns led by the volume: a volume's live chapters in their
    // order, so the catalogue is written volume by volume as it is read.
    BookIndex{"quillstead_chapters_volume", "chapters",
              "draft_id, deleted_at, volume_id, sort, id, title, word_count, change_status, "
              "arc_id"},
    // A save asks whether the chapter has a recent automatic snapshot and
    // prunes old ones; without it both walk every snapshot's text.
    BookIndex{"quillstead_snapshots_chapter", "snapshots", "chapter_id, reason, created_at"},
};

// Creates the missing ones in one IMMEDIATE transaction; a file that has
// them all is not written.
std::expected<void, AppError> ensure_book_indexes(db::Connection& conn);

}  // namespace quillstead::work
