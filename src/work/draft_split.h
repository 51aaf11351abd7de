// Moving screenplay drafts kept inside a book file out into companion files of
// their own. Each companion is a copy of the whole book cut down to one draft;
// the book file is then cut down to the draft it keeps. All or nothing: on
// failure the book file is as before and no companion file of the run remains.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

// `conn` is the book's read-write connection, outside a transaction. Drafts
// that already have a companion entry are skipped. With `clear` the book file
// also loses its cards, weave, registry and settings, and draft 1 starts
// afresh with its starter volume. `before_commit` runs last inside the
// transaction, on `conn`, with every companion in place: what it reads is what
// the commit makes true, and its failure rolls the whole move back.
std::expected<void, AppError> move_drafts_to_companions(
    db::Connection& conn, const std::filesystem::path& book_path,
    std::span<const std::int64_t> draft_ids, std::int64_t keep, bool clear,
    const std::function<std::expected<void, AppError>()>& before_commit = {});

// Deletes, inside the caller's transaction, what belongs to drafts other than
// `keep`. `copy`: the file becomes a companion of `keep` (its other draft rows
// and the current-draft settings go too). `sync`: whole-story card data goes
// as well, to be replaced from the novel.
std::expected<void, AppError> prune_to_draft(db::Connection& conn, std::int64_t keep, bool copy,
                                             bool sync);

// Copies the novel's setting from the book (read only) into a companion
// being made, whole-story card data and the episodes' states. The setting
// sync ranks above the book file, so the application installs it once at
// start; without it a moved draft keeps the book's card data as it was.
using CompanionSettingSync = std::function<std::expected<void, AppError>(
    db::Connection& novel, db::Connection& companion, std::int64_t draft_id)>;
void install_companion_setting_sync(CompanionSettingSync sync);

// Chapter rows of a draft, deleted ones included.
std::expected<std::int64_t, AppError> count_draft_chapters(db::Connection& conn,
                                                           std::int64_t draft_id);

}  // namespace quillstead::work
