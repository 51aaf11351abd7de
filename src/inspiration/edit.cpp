/*
 * Changes stored items by id: a full edit with its tags, a move to the trash and back, and filing
 * under another book. update_item merges the edit with the stored row through rebase_note, checks
 * the size limits on the result, and only then writes the item and its tags in one transaction.
 * After each UPDATE the count of changed rows tells a missing item from success.
 */
#include "inspiration/edit.h"

#include "inspiration/intake.h"
#include "text/utf8.h"

namespace quillstead::inspiration {

namespace {

constexpr std::size_t kMaxTags = 60;
constexpr std::size_t kMaxTagChars = 60;

InspirationError gone() { return InspirationError::message("找不到这条灵感，它可能已被删除。"); }
std::unexpected<InspirationError> fail(const AppError& e) {
  return std::unexpected(InspirationError::database(e));
}

}  // namespace

// Keeps text appended to the note while it was being edited: with base "a", stored "a\nb" and
// edited "c" the answer is "c\nb". A line break is put in only when the appended part has none of
// its own and the edited note is not empty.
std::optional<std::string> rebase_note(std::string_view stored, std::string_view base,
                                       std::string_view edited) {
  if (stored == base) return std::string(edited);
  if (stored.size() <= base.size() || !stored.starts_with(base)) return std::nullopt;
  std::string_view added = stored.substr(base.size());
  if (edited == base) return std::string(stored);
  std::string out(edited);
  if (!edited.empty() && !added.starts_with('\n')) out += '\n';
  out += added;
  return out;
}

std::string normalize_tag(std::string_view tag) {
  std::string_view t = text::trim_white(tag);
  while (t.starts_with('#')) t.remove_prefix(1);
  // Trimmed again because white space may follow the "#": "# idea" becomes "idea".
  return std::string(text::trim_white(t));
}

Result<void> update_item(InspirationStore& store, std::int64_t id, Edit edit,
                         const std::optional<EditBase>& base) {
  if (base) {
    auto stored = db::query_one(
        store.conn, "SELECT note,book_uid FROM items WHERE id=?1 AND deleted_at IS NULL",
        [](const db::Statement& row) {
          return std::pair{row.text(0), row.optional_text(1)};
        },
        id);
    if (!stored) return fail(stored.error());
    // The query itself succeeded here; the empty optional inside means no live row has this id.
    if (!*stored) return std::unexpected(InspirationError::database("Query returned no rows"));
    auto note = rebase_note((*stored)->first, base->note, edit.note);
    if (!note) return std::unexpected(InspirationError::message("备注已有改动，请核对后再保存。"));
    edit.note = std::move(*note);
    // A book the edit left alone takes the stored value, so saving does not undo a move made
    // meanwhile.
    if (edit.book_uid == base->book_uid) edit.book_uid = (*stored)->second;
  }
  // Measured after the merge, so text appended meanwhile counts too.
  if (edit.body.size() > kMaxTextBytes || edit.note.size() > kMaxTextBytes)
    return std::unexpected(InspirationError::message("灵感文字超过 2 MB，无法收录。"));
  bool too_many = edit.tags.size() > kMaxTags;
  for (auto& t : edit.tags) too_many = too_many || text::char_count(t) > kMaxTagChars;
  if (too_many)
    return std::unexpected(
        InspirationError::message("每条灵感最多 60 个标签，每个标签最多 60 个字。"));

  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return fail(tx.error());
  if (auto r = db::execute(store.conn,
                           "UPDATE items SET body=?2,note=?3,book_uid=?4,starred=?5,private=?6,"
                           "updated_at=?7 WHERE id=?1 AND deleted_at IS NULL",
                           id, edit.body, edit.note, edit.book_uid,
                           static_cast<std::int64_t>(edit.starred),
                           static_cast<std::int64_t>(edit.is_private), store.now());
      !r)
    return fail(r.error());
  // Has to be read before the DELETE below, which sets a count of its own.
  if (store.conn.changes() == 0) return std::unexpected(gone());
  // The tags are replaced as a whole, so a tag missing from `edit.tags` is lost. An entry such as
  // "#" normalizes to nothing and is skipped.
  if (auto r = db::execute(store.conn, "DELETE FROM tags WHERE item_id=?1", id); !r)
    return fail(r.error());
  for (auto& entry : edit.tags) {
    std::string tag = normalize_tag(entry);
    if (tag.empty()) continue;
    if (auto r = db::execute(store.conn, "INSERT OR IGNORE INTO tags(item_id,tag) VALUES(?1,?2)",
                             id, tag);
        !r)
      return fail(r.error());
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  return {};
}

// Matches by id alone, unlike the other updates, because a restore has to find an item already in
// the trash. Trashing twice renews the time.
Result<void> trash_item(InspirationStore& store, std::int64_t id, bool restore) {
  std::int64_t now = store.now();
  std::optional<std::int64_t> deleted_at;
  if (!restore) deleted_at = now;
  if (auto r = db::execute(store.conn, "UPDATE items SET deleted_at=?2,updated_at=?3 WHERE id=?1",
                           id, deleted_at, now);
      !r)
    return fail(r.error());
  if (store.conn.changes() == 0) return std::unexpected(gone());
  return {};
}

// An item in the trash counts as gone here and has to be restored first.
Result<void> assign_item(InspirationStore& store, std::int64_t id,
                         const std::optional<std::string>& book_uid) {
  if (auto r = db::execute(store.conn,
                           "UPDATE items SET book_uid=?2,updated_at=?3 WHERE id=?1 AND "
                           "deleted_at IS NULL",
                           id, book_uid, store.now());
      !r)
    return fail(r.error());
  if (store.conn.changes() == 0) return std::unexpected(gone());
  return {};
}

}  // namespace quillstead::inspiration
