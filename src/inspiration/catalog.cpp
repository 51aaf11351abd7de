/*
 * Answers the front ends' overview questions by reading alone; neither the database nor the folder
 * is changed. The queries share all_rows, which runs a statement to its end and turns each row
 * into a value through a small reader. A reader reports a column of the wrong type through `bad`,
 * and the whole list then fails instead of coming back short. The folder's size comes from the
 * file system, by a recursive walk that likewise fails as a whole.
 */
#include "inspiration/catalog.h"

#include "inspiration/columns.h"

namespace quillstead::inspiration {

namespace fs = std::filesystem;

namespace {

std::unexpected<InspirationError> fail(const AppError& e) {
  return std::unexpected(InspirationError::database(e));
}

// Every row of `sql` through `read`; the first bad row fails the whole.
template <class T, class Read, class... Args>
Result<std::vector<T>> all_rows(InspirationStore& store, std::string_view sql, Read&& read,
                                const Args&... args) {
  auto st = db::bound(store.conn, sql, args...);
  if (!st) return fail(st.error());
  std::vector<T> out;
  std::optional<InspirationError> bad;
  // The row that sets `bad` is still pushed, half read, but the list holding it is dropped below.
  while (!bad) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out.push_back(read(*st, bad));
  }
  // A bad row stops the loop before the statement has reached its end, and SQLite keeps a read
  // open until the statement is reset.
  st->reset();
  if (bad) return std::unexpected(std::move(*bad));
  return out;
}

}  // namespace

Result<Catalog> read_catalog(InspirationStore& store) {
  Catalog out;
  auto books =
      all_rows<CatalogBook>(store, "SELECT book_uid,title FROM books ORDER BY title,book_uid",
                            [](const db::Statement& row, std::optional<InspirationError>& bad) {
                              CatalogBook b;
                              take(text_col(row, 0), b.uid, bad);
                              take(text_col(row, 1), b.title, bad);
                              return b;
                            });
  if (!books) return std::unexpected(books.error());
  out.books = std::move(*books);
  auto inbox = all_rows<std::int64_t>(
      store, "SELECT count(*) FROM items WHERE book_uid IS NULL AND deleted_at IS NULL",
      [](const db::Statement& row, std::optional<InspirationError>& bad) {
        std::int64_t n = 0;
        take(int_col(row, 0), n, bad);
        return n;
      });
  if (!inbox) return std::unexpected(inbox.error());
  out.inbox = inbox->empty() ? 0 : inbox->front();
  // The join drops tags carried only by items in the trash; a tag shared with a live item stays,
  // once.
  auto tags =
      all_rows<std::string>(store,
                            "SELECT DISTINCT tag FROM tags JOIN items ON items.id=tags.item_id "
                            "WHERE items.deleted_at IS NULL ORDER BY tag",
                            [](const db::Statement& row, std::optional<InspirationError>& bad) {
                              std::string t;
                              take(text_col(row, 0), t, bad);
                              return t;
                            });
  if (!tags) return std::unexpected(tags.error());
  out.tags = std::move(*tags);
  if (store.recovered) out.recovered = store.recovered->string();
  return out;
}

Result<std::vector<ItemSummary>> item_summaries(InspirationStore& store,
                                                std::optional<std::int64_t> id) {
  // The candidates come by key (the id, the items of the supplement slots,
  // the newest eight), so the list never scans the library; the condition
  // after them is the exact one.
  static const std::string sql =
      "SELECT i.id,CASE WHEN i.kind='image' THEN '图片' ELSE substr(i.body,1,128) END,"
      "CASE WHEN ?1 IS NULL THEN substr(i.note,1,80) ELSE i.note END,i.book_uid,"
      "d.slot IS NOT NULL FROM items i LEFT JOIN drafts d ON d.slot='supplement:'||i.id "
      "WHERE i.deleted_at IS NULL AND i.id IN (SELECT ?1 WHERE ?1 IS NOT NULL "
      "UNION ALL SELECT CAST(substr(slot,12) AS INTEGER) FROM drafts "
      "WHERE ?1 IS NULL AND substr(slot,1,11)='supplement:' "
      "UNION ALL SELECT id FROM recent) "
      "AND (?1 IS NOT NULL OR d.slot IS NOT NULL OR i.id IN (SELECT id FROM recent)) "
      "ORDER BY d.updated_at DESC,i.id DESC";
  // With an id, `recent` is empty and that item is the only candidate. Without one, take live
  // items 1 to 20 and a draft on item 3: the answer is 3, then 20 down to 13, nine rows. A draft
  // on item 15 gives eight, with 15 moved to the front. Items without a draft have a NULL
  // updated_at, which SQLite sorts last in descending order.
  static const std::string with_recent =
      "WITH recent(id) AS (SELECT id FROM items WHERE ?1 IS NULL AND deleted_at IS NULL "
      "ORDER BY id DESC LIMIT " +
      std::to_string(kRecentSummaries) + ") " + sql;
  return all_rows<ItemSummary>(
      store, with_recent,
      [](const db::Statement& row, std::optional<InspirationError>& bad) {
        ItemSummary s;
        std::int64_t pending = 0;
        take(int_col(row, 0), s.id, bad);
        take(text_col(row, 1), s.body, bad);
        take(text_col(row, 2), s.note, bad);
        take(opt_text_col(row, 3), s.book_uid, bad);
        take(int_col(row, 4), pending, bad);
        s.pending = pending != 0;
        return s;
      },
      id);
}

namespace {

std::unexpected<InspirationError> io_error(const std::error_code& ec) {
  return std::unexpected(InspirationError::io(AppError::io(ec).data()));
}

Result<std::uint64_t> walk_size(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // The status of the entry itself, not of a link's target: following a link to a parent folder
    // would make the recursion endless.
    auto entry = it->symlink_status(ec);
    if (ec) return io_error(ec);
    if (fs::is_symlink(entry)) continue;
    if (fs::is_directory(entry)) {
      auto below = walk_size(it->path());
      if (!below) return below;
      total += *below;
    } else if (fs::is_regular_file(entry)) {
      total += it->file_size(ec);
      // On failure file_size returns the largest value, so the sum is already spoiled and must not
      // be used.
      if (ec) return io_error(ec);
    }
  }
  // A failed increment also ends the loop; without this test a partial sum would pass for the
  // whole.
  if (ec) return io_error(ec);
  return total;
}

}  // namespace

Result<std::uint64_t> folder_size(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    // Only a missing folder counts as 0. One that cannot be examined is an error, so that it is
    // not shown as empty.
    if (ec && ec != std::errc::no_such_file_or_directory) return io_error(ec);
    return 0;
  }
  return walk_size(folder);
}

}  // namespace quillstead::inspiration
