/*
 * Records where in a book an item was used, and removes such records. Marking checks the target's
 * form, then registers the book and writes the use in one transaction, so a refused item leaves no
 * book row behind either.
 */
#include "inspiration/uses.h"

#include "inspiration/registry.h"

namespace quillstead::inspiration {

namespace {

// Bytes, not characters: at three bytes each in UTF-8, 53 Chinese characters fit.
constexpr std::size_t kMaxReferenceBytes = 160;

std::unexpected<InspirationError> fail(const AppError& e) {
  return std::unexpected(InspirationError::database(e));
}

}  // namespace

bool is_use_target(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view kind = target.substr(0, colon);
  // "script:12" has 9 bytes and its colon at 6, leaving 2; "chapter:" leaves 0 and is refused.
  // Later colons belong to the reference.
  std::size_t reference = target.size() - colon - 1;
  return (kind == "chapter" || kind == "script" || kind == "event") && reference >= 1 &&
         reference <= kMaxReferenceBytes;
}

Result<void> mark_item_used(InspirationStore& store, const UseBook& book, std::int64_t item_id,
                            const UsePlace& place) {
  if (!is_use_target(place.target))
    return std::unexpected(InspirationError::message("找不到灵感使用的位置。"));
  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return fail(tx.error());
  // The book comes first because uses.book_uid refers to its row.
  if (auto r = upsert_book_registry(store.conn, book.uid, book.title, book.path); !r)
    return fail(r.error());
  if (auto r =
          db::execute(store.conn,
                      "INSERT INTO uses(item_id,book_uid,target,label,draft_id,at) "
                      "SELECT id,?2,?3,?4,?5,?6 FROM items WHERE id=?1 AND deleted_at IS NULL "
                      "ON CONFLICT(item_id,book_uid,target,draft_id) DO UPDATE SET "
                      "label=excluded.label,at=excluded.at",
                      item_id, book.uid, place.target, place.label, place.draft_id, store.now());
      !r)
    return fail(r.error());
  // The SELECT yields no row for a missing or trashed item, which is no SQL error, so the count
  // tells. Refreshing an existing use counts as 1. Read it before any other write replaces it.
  if (store.conn.changes() == 0)
    return std::unexpected(InspirationError::message("找不到这条灵感，它可能已被删除。"));
  if (auto r = tx->commit(); !r) return fail(r.error());
  return {};
}

Result<void> unmark_use(InspirationStore& store, std::int64_t use_id) {
  // An id that matches no row still succeeds.
  if (auto r = db::execute(store.conn, "DELETE FROM uses WHERE id=?1", use_id); !r)
    return fail(r.error());
  return {};
}

}  // namespace quillstead::inspiration
