// Operations on the drafts of a book file: making a draft current, renaming,
// deleting and restoring, creating a screenplay draft in a companion file,
// relinking a companion file, moving the drafts folder, word figures.
//
// Each one that writes two files (the book and a companion) writes both in
// one transaction with the companion attached as "companion", so a failure at
// any step leaves both as they were. `book` is always a read-write connection
// of the caller's own on the book file, outside a transaction.
//
// The listing an operation answers is read inside its transaction, just
// before the commit, and what follows the commit (the detach) cannot turn
// into a failure: a failure answered never stands for a change that was made.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "work/book_state.h"
#include "work/drafts.h"

namespace quillstead::work {

// The book file opened for work on its inline draft `draft_id`, repaired.
std::expected<OpenedDraft, AppError> open_book_file_for_work(
    const std::filesystem::path& book_path, std::int64_t draft_id,
    const std::filesystem::path& backup_root, bool recovery);

// The file that holds the draft, opened for writing: the book file itself for
// the main draft kept inline, else its companion file, whose own row takes the
// book's title and becomes live. Nothing is written through `book`.
std::expected<OpenedDraft, AppError> open_companion_draft(db::Connection& book,
                                                          const std::filesystem::path& book_path,
                                                          std::int64_t draft_id,
                                                          const std::filesystem::path& backup_root,
                                                          bool recovery);

// Stores the current draft and answers the listing read in the same
// transaction.
std::expected<DraftState, AppError> commit_current_draft(db::Connection& book,
                                                         const std::filesystem::path& book_path,
                                                         std::int64_t draft_id);

std::expected<DraftState, AppError> rename_draft(db::Connection& book,
                                                 const std::filesystem::path& book_path,
                                                 std::int64_t draft_id, std::string_view title);

// Only screenplay drafts, never the main draft. Deleting the stored current
// draft makes the main draft the stored one; restoring drops a moved-out mark.
std::expected<DraftState, AppError> set_draft_deleted(db::Connection& book,
                                                      const std::filesystem::path& book_path,
                                                      std::int64_t draft_id, bool deleted);

// Writes the first episode of a blank draft into the new file inside its
// first transaction. Chapters rank above the book file, so the caller brings it.
using FirstEpisodeFn =
    std::function<std::expected<void, AppError>(db::Connection& conn, std::int64_t draft_id)>;

// Copies the novel's setting from the book file into the new companion file,
// in a transaction of its own on the companion; the book is only read. The
// setting sync ranks above the book file, so the caller brings it.
using CopyNovelSettingFn = std::function<std::expected<void, AppError>(
    db::Connection& book, db::Connection& companion, std::int64_t draft_id)>;

struct NewScriptDraft {
  std::string_view title;
  Fidelity fidelity = Fidelity::Balanced;
  FirstEpisodeFn first_episode;           // empty for a draft without episodes
  CopyNovelSettingFn copy_novel_setting;  // empty: nothing is copied
};

// Runs after the companion file is in place and before the commit; a failure
// it answers is handled like any other failure of that step.
using BeforeRecordHook =
    std::function<std::expected<void, AppError>(const std::filesystem::path& target)>;

// The new draft's row in the book file and its companion file in the drafts
// folder, both or neither. Answers the new draft id.
std::expected<std::int64_t, AppError> create_script_draft(
    db::Connection& book, const std::filesystem::path& book_path, const NewScriptDraft& draft,
    const BeforeRecordHook& before_record = {});

// Copies the picked file (which must carry this book's and draft's identity)
// into the default drafts folder and points the entry at the copy. The picked
// file is never changed. Nothing happens when the stored file is findable.
std::expected<DraftState, AppError> relink_draft(db::Connection& book,
                                                 const std::filesystem::path& book_path,
                                                 std::int64_t draft_id,
                                                 const std::filesystem::path& picked);

// Runs after the entries are rewritten and right before the folder moves;
// tests use it to put something in the way. A failure it answers is handled
// like a failed move.
using BeforeFolderMoveHook =
    std::function<std::expected<void, AppError>(const std::filesystem::path& new_folder)>;

// Renames the folder holding every companion file to "<stem>.稿件" and rewrites
// every entry; the move happens inside the transaction so that entries and
// folder change together, and a failed commit moves the folder back.
std::expected<DraftState, AppError> rebase_drafts_folder(
    db::Connection& book, const std::filesystem::path& book_path,
    const BeforeFolderMoveHook& before_move = {});

// Gives a screenplay-only book its novel draft: an inline main screenplay
// draft moves into its companion file first (after a "拆分前" safety copy),
// then draft 1 gets its starter volume when empty and is stored as current.
// Answers the listing; the caller switches the open book afterwards.
std::expected<DraftState, AppError> enable_novel_draft(db::Connection& book,
                                                       const std::filesystem::path& book_path,
                                                       const std::filesystem::path& backup_root);

// A free path beside the book for a book made from a draft titled `title`:
// characters no file name may hold become "_", trailing dots and spaces go,
// and " (2)", " (3)", … are added until nothing stands there.
std::filesystem::path free_book_path_for(const std::filesystem::path& book_path,
                                         std::string_view title);

struct DraftWords {
  std::int64_t draft_id = 0;
  std::int64_t book_words = 0;
  std::int64_t today_words = 0;
};

// Figures of every listed draft that is not missing, read through read-only
// connections (the book's own and one per companion file).
std::expected<std::vector<DraftWords>, AppError> draft_word_stats(
    const std::filesystem::path& book_path);

}  // namespace quillstead::work
