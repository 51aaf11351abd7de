/*
 * Creates, renames and deletes volumes, and moves or reorders chapters by rewriting their `sort`.
 * Apart from the rename, which is a single update, each operation checks and writes inside its own
 * transaction and commits only after all its steps have succeeded. Creating and moving take a
 * place just outside the current range and leave other rows alone; the reorder renumbers the whole
 * list.
 */
#include "chapters/volumes.h"

#include <algorithm>
#include <vector>

#include "chapters/chapter_title.h"
#include "chapters/titles.h"

namespace quillstead::chapters {
namespace {

// Every statement here is an aggregate, which always yields its one row.
template <class... Args>
std::expected<std::int64_t, AppError> aggregate(db::Connection& conn, std::string_view sql,
                                                const Args&... args) {
  // COUNT and the COALESCEd sorts used here are never NULL, so the 0 merely unwraps the optional.
  auto v = db::query_value<std::int64_t>(conn, sql, args...);
  if (!v) return std::unexpected(v.error());
  return v->value_or(0);
}

}  // namespace

std::expected<CatalogueVolume, AppError> create_volume(db::Connection& conn) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto count = aggregate(conn, "SELECT COUNT(*) FROM volumes WHERE draft_id = 1");
  if (!count) return std::unexpected(count.error());
  // If volumes 2 and 3 remain after the first was deleted, the count leads to 3, which is taken,
  // and the new volume becomes number 4.
  auto title = first_free_title(
      static_cast<std::uint32_t>(*count + 1), default_volume_title, [&](std::string_view t) {
        return db::exists(conn, "SELECT 1 FROM volumes WHERE title = ?1 AND draft_id = 1", t);
      });
  if (!title) return std::unexpected(title.error());
  // Based on the highest sort and not on the count: sorts 0 and 2 give 3, where the count of 2
  // would repeat a place.
  auto sort = aggregate(conn, "SELECT COALESCE(MAX(sort), -1) + 1 FROM volumes WHERE draft_id = 1");
  if (!sort) return std::unexpected(sort.error());
  if (auto r =
          db::execute(conn, "INSERT INTO volumes (title, sort) VALUES (?1, ?2)", *title, *sort);
      !r)
    return std::unexpected(r.error());
  const std::int64_t id = conn.last_insert_rowid();
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  return CatalogueVolume{id, std::move(*title), {}};
}

std::expected<std::string, AppError> rename_volume(db::Connection& conn, std::int64_t volume_id,
                                                   std::string_view title) {
  // The cleaned title is both written and returned, so the caller can show what the database holds
  // instead of the raw input.
  std::string stored = clean_title(title);
  auto r = db::execute(conn, "UPDATE volumes SET title = ?1 WHERE id = ?2 AND draft_id = 1", stored,
                       volume_id);
  if (!r) return std::unexpected(r.error());
  // SQLite counts matched rows even when the value stays the same, so renaming to the current
  // title succeeds; zero means an unknown id or a volume of another draft.
  if (conn.changes() == 0) return std::unexpected(AppError::volume_not_found());
  return stored;
}

std::expected<void, AppError> delete_volume(db::Connection& conn, std::int64_t volume_id) {
  // The emptiness check and the delete in one write transaction: no other
  // connection of the file can add a chapter to the volume in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  // Soft-deleted chapters do not count, so a volume holding nothing else passes as empty.
  auto live = db::exists(conn, "SELECT 1 FROM chapters WHERE volume_id = ?1 AND deleted_at IS NULL",
                         volume_id);
  if (!live) return std::unexpected(live.error());
  if (*live) return std::unexpected(AppError::volume_not_empty());
  if (auto r = db::execute(conn, "DELETE FROM volumes WHERE id = ?1 AND draft_id = 1", volume_id);
      !r)
    return std::unexpected(r.error());
  // An unknown id has no chapters and passes the emptiness check, so it is caught only here.
  if (conn.changes() == 0) return std::unexpected(AppError::volume_not_found());
  return tx->commit();
}

std::expected<void, AppError> move_chapter(db::Connection& conn, std::int64_t chapter_id,
                                           std::int64_t volume_id, bool to_start) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto exists = db::exists(conn, "SELECT 1 FROM volumes WHERE id = ?1 AND draft_id = 1", volume_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(AppError::volume_not_found());
  // Places may go negative: with sorts 0 to 2 the start is -1 and the end 3. Both fallbacks give 0
  // for an empty volume. Deleted rows are counted too.
  auto sort =
      aggregate(conn,
                to_start ? "SELECT COALESCE(MIN(sort), 1) - 1 FROM chapters WHERE volume_id = ?1"
                         : "SELECT COALESCE(MAX(sort), -1) + 1 FROM chapters WHERE volume_id = ?1",
                volume_id);
  if (!sort) return std::unexpected(sort.error());
  if (auto r = db::execute(conn,
                           "UPDATE chapters SET volume_id = ?1, sort = ?2 WHERE id = ?3 AND "
                           "draft_id = 1 AND deleted_at IS NULL",
                           volume_id, *sort, chapter_id);
      !r)
    return std::unexpected(r.error());
  // Zero rows covers an unknown chapter, a deleted one and one of another draft; the volume was
  // checked earlier, so its absence is reported first.
  if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());
  return tx->commit();
}

bool is_permutation_of(std::span<const std::int64_t> ordered, std::span<const std::int64_t> live) {
  if (ordered.size() != live.size()) return false;
  std::vector<std::int64_t> a(ordered.begin(), ordered.end());
  std::vector<std::int64_t> b(live.begin(), live.end());
  // Sorted copies expose repeated ids as well: 5, 5, 7 has the same size as 5, 6, 7 but differs in
  // the second place.
  std::ranges::sort(a);
  std::ranges::sort(b);
  return a == b;
}

std::expected<void, AppError> reorder_chapters(db::Connection& conn,
                                               std::optional<std::int64_t> volume_id,
                                               std::span<const std::int64_t> ordered_ids) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  // IS also matches NULL, which = would not, so no volume selects the chapters outside any volume.
  // These have no volume to tie them to a draft, hence the extra draft condition in that case.
  auto live = db::query_all(
      conn,
      "SELECT id FROM live_chapters WHERE volume_id IS ?1 AND (?1 IS NOT NULL OR draft_id = 1)",
      [](const db::Statement& row) { return row.int64(0); }, volume_id);
  if (!live) return std::unexpected(live.error());
  // A list that lacks a newly added chapter or still names a deleted one is refused whole, before
  // any sort is written.
  if (!is_permutation_of(ordered_ids, *live)) return std::unexpected(AppError::invalid_order());
  // The order 8, 3, 5 gives those chapters sorts 0, 1 and 2, which also closes gaps and removes
  // negative places left by move_chapter.
  for (std::size_t i = 0; i < ordered_ids.size(); ++i) {
    if (auto r = db::execute(conn, "UPDATE chapters SET sort = ?1 WHERE id = ?2",
                             static_cast<std::int64_t>(i), ordered_ids[i]);
        !r)
      return std::unexpected(r.error());
  }
  return tx->commit();
}

}  // namespace quillstead::chapters
