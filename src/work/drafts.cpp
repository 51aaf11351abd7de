/*
 * Opens a book on the right draft and holds the small writes that create drafts and remember the
 * current one. Opening first moves inline screenplay drafts into companion files, then resolves
 * which draft is current, falls back to the primary one if its file is missing, and finally
 * returns either the main connection or a companion's. The split must precede the resolving,
 * because it changes the file entries that the later steps read. The row-writing helpers open no
 * transaction themselves, so callers group them.
 */
#include "work/drafts.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "text/utf8.h"
#include "work/book_state.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/draft_ops.h"
#include "work/draft_split.h"
#include "work/listing.h"
#include "work/paths.h"
#include "work/repair.h"
#include "work/safety_copy.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

// Settings are stored as text, so 3 is written as "3"; an existing key is overwritten.
std::expected<void, AppError> put_setting(db::Connection& conn, std::string_view key,
                                          std::int64_t value) {
  if (auto r = db::execute(conn,
                           "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           key, std::to_string(value));
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace

// Makes two inserts; if the second fails, only the caller's transaction takes the volume back.
// Neither names a draft, so both rows rely on the column defaults.
std::expected<void, AppError> insert_starter_volume(db::Connection& conn) {
  if (auto r = conn.exec("INSERT INTO volumes (title, sort) VALUES ('正文', 0)"); !r)
    return std::unexpected(r.error());
  // The rowid is that of the volume just inserted, so no other insert on this connection may come
  // between the two.
  if (auto r = db::execute(conn,
                           "INSERT INTO chapters (volume_id, title, sort) VALUES (?1, '第一章', 0)",
                           conn.last_insert_rowid());
      !r)
    return std::unexpected(r.error());
  return {};
}

// Adds only the row in `drafts`, without volumes or chapters. The title is stored trimmed, and one
// that is blank after trimming is refused before anything is written.
std::expected<std::int64_t, AppError> insert_script_draft_row(db::Connection& conn,
                                                              std::string_view title,
                                                              int fidelity) {
  std::string_view trimmed = text::trim_white(title);
  if (trimmed.empty()) return std::unexpected(AppError::script("请填写剧本稿名称"));
  static constexpr const char* kFidelity[] = {"faithful", "balanced", "cinematic"};
  // A fidelity outside 0 to 2 falls back to index 1, so 7 gives "balanced". The draft is placed
  // last: with sort values 0, 1 and 4 it gets 5, and in an empty table 1.
  if (auto r = db::execute(
          conn,
          "INSERT INTO drafts (kind, title, format, fidelity, sort)\n"
          "VALUES ('script', ?1, ?2, ?3, (SELECT COALESCE(MAX(sort), 0) + 1 FROM drafts))",
          trimmed, "short_drama", kFidelity[fidelity < 0 || fidelity > 2 ? 1 : fidelity]);
      !r)
    return std::unexpected(r.error());
  return conn.last_insert_rowid();
}

std::expected<void, AppError> write_current_draft(db::Connection& conn, std::int64_t draft_id) {
  // Two levels of optional are told apart: no row means the draft is unknown or deleted and is an
  // error, while a row whose kind is NULL counts as not being a script.
  auto kind = db::query_value<std::optional<std::string>>(
      conn, "SELECT kind FROM drafts WHERE id = ?1 AND deleted_at IS NULL", draft_id);
  if (!kind) return std::unexpected(kind.error());
  if (!*kind) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
  bool script = (*kind)->value_or("") == "script";
  // Selecting a draft that is not a script leaves recent_script_draft_id alone, so the last
  // screenplay is still remembered. For a script two settings are written, which belong in one
  // transaction.
  if (auto r = put_setting(conn, "current_draft_id", draft_id); !r) return r;
  if (script) return put_setting(conn, "recent_script_draft_id", draft_id);
  return {};
}

namespace {

// Deleted drafts are not filtered out, so they are moved to companions as well.
std::expected<std::vector<std::int64_t>, AppError> inline_script_drafts(db::Connection& conn,
                                                                        std::int64_t primary) {
  return db::query_all(
      conn, "SELECT id FROM drafts WHERE kind='script' AND id<>?1 AND file IS NULL ORDER BY id",
      [](const db::Statement& row) { return row.int64(0); }, primary);
}

// Moves the inline screenplay drafts other than the primary one out, after a
// safety copy; a failed move names the copy so the author knows where it is.
std::expected<void, AppError> split_inline_drafts(db::Connection& main, const fs::path& main_path,
                                                  const fs::path& backup_root) {
  auto primary = primary_draft_id(main);
  if (!primary) return std::unexpected(primary.error());
  auto ids = inline_script_drafts(main, *primary);
  if (!ids) return std::unexpected(ids.error());
  // The usual case once a book has been split: moved drafts have a file entry and no longer match,
  // so no backup is made on later opens.
  if (ids->empty()) return {};
  // If the backup cannot be made, the split stops before the book has been changed.
  auto copy = safety_backup(main, main_path, backup_root, "拆分前");
  if (!copy) return std::unexpected(copy.error());
  if (auto moved = move_drafts_to_companions(main, main_path, *ids, *primary, false); !moved)
    return std::unexpected(AppError::script("拆分稿件失败，作品仍保留原来的内容。拆分前备份在 " +
                                            path_text(*copy) + "。" + moved.error().text()));
  return {};
}

}  // namespace

std::expected<OpenedDraft, AppError> open_book_with_drafts(const fs::path& main_path,
                                                           const fs::path& backup_root,
                                                           std::optional<db::Connection> probe) {
  // A connection handed in as `probe` is consumed here and reused; without one the book is opened
  // from its path.
  auto main = probe ? open_work_for_write(std::move(*probe), main_path, backup_root)
                    : open_work_for_write(main_path, backup_root);
  if (!main) return std::unexpected(main.error());
  if (auto r = split_inline_drafts(*main, main_path, backup_root); !r)
    return std::unexpected(r.error());

  // The listing names the stored current draft while it is live, else the
  // first live draft; it is kept unless its companion file cannot be found,
  // in which case the main draft takes its place and is recorded.
  auto state = resolve_draft_files(*main, main_path);
  if (!state) return std::unexpected(state.error());
  std::int64_t current = state->current_draft_id;
  // The current draft must both appear in the listing and have its file; failing either leads to
  // the fallback.
  bool usable = std::any_of(state->drafts.begin(), state->drafts.end(),
                            [&](const DraftEntry& d) { return d.id == current && !d.missing; });
  if (!usable) {
    std::int64_t primary = state->primary_draft_id.value_or(kMainDraftId);
    if (primary != current) {
      // Only bookkeeping: when it cannot be written (a full disk) the main
      // draft opens all the same, and the next open falls back again.
      auto recorded = [&]() -> std::expected<void, AppError> {
        // Covers both settings that write_current_draft may write; an early return from the lambda
        // drops them together.
        auto tx = db::Transaction::begin(*main);
        if (!tx) return std::unexpected(tx.error());
        if (auto r = write_current_draft(*main, primary); !r) return std::unexpected(r.error());
        if (auto r = tx->commit(); !r) return std::unexpected(r.error());
        return {};
      }();
      if (!recorded)
        std::cerr << "没能记下当前的稿，下次打开时再记：" << recorded.error().text() << '\n';
      current = primary;
    }
  }

  // No file entry means the draft lives in the book file, so the main connection itself becomes
  // the opened draft. Otherwise it is handed on to open the companion.
  auto entry = draft_file_path(*main, current);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) {
    // Has to run before the connection is moved into the result.
    run_upkeep_after_open(*main, true);
    return OpenedDraft{std::move(*main), main_path, current};
  }
  return open_companion_draft(*main, main_path, current, backup_root, true);
}

// An unknown or deleted draft is an error, not `false`, so callers can tell it from a draft of
// another kind.
std::expected<bool, AppError> draft_is_script(db::Connection& conn, std::int64_t draft_id) {
  auto kind = db::query_value<std::string>(
      conn, "SELECT kind FROM drafts WHERE id=?1 AND deleted_at IS NULL", draft_id);
  if (!kind) return std::unexpected(kind.error());
  if (!*kind) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
  return **kind == "script";
}

}  // namespace quillstead::work
