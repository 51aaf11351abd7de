/*
 * Keeps unfinished texts as rows of `drafts`, one per slot, and turns them into items. The quick
 * note has one slot and may carry a staged picture; a supplement has a slot named after its item
 * and ends up in that item's note. Saving and staging overwrite the row together with its token,
 * which names the version the page last wrote. Committing accepts only that version, writes the
 * item, records the token in `orb_commits` and deletes the draft, all in one transaction. Picture
 * files lie outside the database, so they are stored before a row names them and released after
 * the row has let go.
 */
#include "inspiration/drafts.h"

#include "inspiration/columns.h"
#include "inspiration/intake.h"
#include "text/utf8.h"

namespace quillstead::inspiration {

namespace {

std::unexpected<InspirationError> fail(const AppError& e) {
  return std::unexpected(InspirationError::database(e));
}
std::unexpected<InspirationError> refuse(std::string text) {
  return std::unexpected(InspirationError::message(std::move(text)));
}

std::optional<std::string> thumbnail_of(const InspirationStore& store,
                                        const std::optional<std::string>& image) {
  // A name that does not have the form of a stored file gives no path at all. Whether the file
  // exists is not checked here.
  if (!image || !is_stored_file_name(*image)) return std::nullopt;
  return inspiration_thumbnail_path(store.folder, *image).string();
}

// The one text column of the first row; none for no row or NULL.
template <class... Args>
Result<std::optional<std::string>> optional_text(InspirationStore& store, std::string_view sql,
                                                 const Args&... args) {
  std::optional<InspirationError> bad;
  auto found = db::query_one(
      store.conn, sql,
      [&](const db::Statement& row) {
        std::optional<std::string> v;
        take(opt_text_col(row, 0), v, bad);
        return v;
      },
      args...);
  if (!found) return fail(found.error());
  if (bad) return std::unexpected(std::move(*bad));
  // Folds the two optionals, row and value, into one, so callers cannot tell a missing row from a
  // NULL.
  return found->value_or(std::nullopt);
}

Result<std::optional<std::string>> read_staged_image(InspirationStore& store) {
  return optional_text(store, "SELECT image FROM drafts WHERE slot='quick-note'");
}

}  // namespace

std::string draft_slot(std::optional<std::int64_t> item_id) {
  if (!item_id) return std::string(kQuickNoteSlot);
  // Item 42 has the slot "supplement:42". The catalog's query cuts the id out from the twelfth
  // character on, so the prefix must not change here alone.
  return "supplement:" + std::to_string(*item_id);
}

Result<Draft> read_draft(InspirationStore& store, std::string_view slot,
                         const std::optional<std::string>& open_book) {
  auto st = db::bound(store.conn,
                      "SELECT body,book_uid,move_book,token,image FROM drafts WHERE slot=?1", slot);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  Draft draft;
  if (!*row) {
    // The open book is a default for a new draft only. A saved draft keeps its own choice, even
    // when that is no book.
    draft.book_uid = open_book;
    return draft;
  }
  std::optional<InspirationError> bad;
  std::int64_t move_book = 0;
  std::optional<std::string> image;
  take(text_col(*st, 0), draft.body, bad);
  take(opt_text_col(*st, 1), draft.book_uid, bad);
  take(int_col(*st, 2), move_book, bad);
  take(text_col(*st, 3), draft.token, bad);
  take(opt_text_col(*st, 4), image, bad);
  st->reset();
  if (bad) return std::unexpected(std::move(*bad));
  draft.move_book = move_book != 0;
  draft.thumbnail_path = thumbnail_of(store, image);
  return draft;
}

Result<void> save_draft(InspirationStore& store, std::optional<std::int64_t> item_id,
                        const Draft& draft) {
  if (draft.body.size() > kMaxTextBytes) return refuse("灵感文字超过 2 MB，无法收录。");
  std::string slot = draft_slot(item_id);
  bool quick_note = !item_id;
  // The thumbnail path serves as a flag: its presence says the page still shows the picture, and
  // its text is not compared with the staged name. For a supplement it is ignored.
  bool keep = quick_note && draft.thumbnail_path.has_value();
  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return fail(tx.error());
  // Read inside the transaction, so that the picture judged here is the one the write below keeps
  // or drops.
  auto staged = read_staged_image(store);
  if (!staged) return std::unexpected(staged.error());
  if (keep && !*staged) return refuse("图片草稿已变化，请重新粘贴。");
  // An empty text with a kept picture is still a draft; with neither, the row is deleted. Text
  // made of spaces alone is saved, and is refused only on commit.
  if (keep || !draft.body.empty()) {
    // In the update, `image` means the row's present value: ?7 = 1 leaves it, and ?7 = 0 makes it
    // NULL, as the CASE has no ELSE. A new row names no picture, since only staging adds one.
    if (auto r = db::execute(
            store.conn,
            "INSERT INTO drafts(slot,body,book_uid,updated_at,move_book,token) "
            "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(slot) DO UPDATE SET body=excluded.body,"
            "book_uid=excluded.book_uid,updated_at=excluded.updated_at,"
            "move_book=excluded.move_book,token=excluded.token,"
            "image=CASE WHEN ?7 THEN image END",
            slot, draft.body, draft.book_uid, store.now(),
            static_cast<std::int64_t>(draft.move_book), draft.token,
            static_cast<std::int64_t>(keep));
        !r)
      return fail(r.error());
  } else if (auto r = db::execute(store.conn, "DELETE FROM drafts WHERE slot=?1", slot); !r) {
    return fail(r.error());
  }
  // The picture is released only after this succeeds. Released earlier, a failed commit would
  // bring back a draft whose file is gone.
  if (auto r = tx->commit(); !r) return fail(r.error());
  // The draft is written: that is the answer. A picture that cannot be
  // released now is swept when the store next opens.
  if (quick_note && !keep && *staged) (void)release_inspiration_file(store, **staged, true);
  return {};
}

Result<std::string> stage_quick_note_image(InspirationStore& store, std::string_view bytes,
                                           std::string_view token,
                                           const std::optional<std::string>& book_uid) {
  // Remembered before the write below replaces the name; afterwards nothing would tell which old
  // file to release. When old and new names are equal the file is kept, as the draft still needs
  // it.
  auto before = read_staged_image(store);
  if (!before) return std::unexpected(before.error());
  // The file comes before the row, so a draft never names a picture that was not stored.
  auto stored = save_inspiration_file(store.folder, bytes, true);
  if (!stored) return std::unexpected(stored.error());
  std::optional<std::int64_t> width, height;
  // Both assignments belong to the condition, joined by the comma; an unknown size is written as
  // two NULLs.
  if (stored->width) width = *stored->width, height = *stored->height;
  // The empty body is for a new row only. On conflict neither body nor move_book is in the update,
  // so text already saved survives pasting a picture, while the token changes and the previous
  // version can no longer be committed.
  auto written =
      db::execute(store.conn,
                  "INSERT INTO drafts(slot,body,book_uid,updated_at,image,width,height,token) "
                  "VALUES('quick-note','',?1,?2,?3,?4,?5,?6) ON CONFLICT(slot) DO UPDATE SET "
                  "book_uid=excluded.book_uid,updated_at=excluded.updated_at,image=excluded.image,"
                  "width=excluded.width,height=excluded.height,token=excluded.token",
                  book_uid, store.now(), stored->name, width, height, token);
  if (!written) {
    // The picture stays when an item or another draft names the same bytes.
    (void)release_inspiration_file(store, stored->name, true);
    return fail(written.error());
  }
  // The new picture is staged: that is the answer; an old one that cannot
  // be released now is swept when the store next opens.
  if (*before && **before != stored->name) (void)release_inspiration_file(store, **before, true);
  return inspiration_thumbnail_path(store.folder, stored->name).string();
}

namespace {

struct DraftVersion {
  std::string body;
  std::optional<std::string> book_uid;
  bool move_book = false;
  std::optional<std::string> image;
};

// Finds the item an earlier commit of this token made. The join needs the item's row to exist
// still; one that is only in the trash is found too. The book is the item's present one, which may
// have changed since that commit.
Result<std::optional<DraftCommit>> earlier_commit(InspirationStore& store, std::string_view token,
                                                  std::string_view slot) {
  std::optional<InspirationError> bad;
  auto found = db::query_one(
      store.conn,
      "SELECT i.id,i.book_uid FROM orb_commits c JOIN items i ON i.id=c.item_id "
      "WHERE c.token=?1 AND c.slot=?2",
      [&](const db::Statement& row) {
        DraftCommit c;
        take(int_col(row, 0), c.id, bad);
        take(opt_text_col(row, 1), c.book_uid, bad);
        return c;
      },
      token, slot);
  if (!found) return fail(found.error());
  if (bad) return std::unexpected(std::move(*bad));
  return *found;
}

// Slot and token must both match, so a draft saved again under another token answers none instead
// of its newer text.
Result<std::optional<DraftVersion>> draft_version(InspirationStore& store, std::string_view slot,
                                                  std::string_view token) {
  std::optional<InspirationError> bad;
  auto found = db::query_one(
      store.conn, "SELECT body,book_uid,move_book,image FROM drafts WHERE slot=?1 AND token=?2",
      [&](const db::Statement& row) {
        DraftVersion v;
        std::int64_t move_book = 0;
        take(text_col(row, 0), v.body, bad);
        take(opt_text_col(row, 1), v.book_uid, bad);
        take(int_col(row, 2), move_book, bad);
        take(opt_text_col(row, 3), v.image, bad);
        v.move_book = move_book != 0;
        return v;
      },
      slot, token);
  if (!found) return fail(found.error());
  if (bad) return std::unexpected(std::move(*bad));
  return *found;
}

InspirationError gone() { return InspirationError::message("找不到这条灵感，它可能已被删除。"); }

// Writes the item of the draft version; answers its id.
Result<std::int64_t> write_committed_item(InspirationStore& store, const DraftVersion& draft,
                                          std::optional<std::int64_t> item_id, std::int64_t now) {
  if (item_id) {
    // Read for its text and as a test that the item is live; the update repeats the condition on
    // deleted_at.
    auto note = db::query_one(
        store.conn, "SELECT note FROM items WHERE id=?1 AND deleted_at IS NULL",
        [](const db::Statement& row) { return row.text(0); }, *item_id);
    if (!note) return fail(note.error());
    if (!*note) return refuse("原灵感已删除，请先从回收站恢复。");
    // The note "a" and the draft "b" give "a\nb"; an empty note gets no leading line break. The
    // size is tested again on the result, because two texts that each fit can exceed the limit
    // together.
    std::string joined = (*note)->empty() ? draft.body : **note + "\n" + draft.body;
    if (joined.size() > kMaxTextBytes) return refuse("灵感文字超过 2 MB，无法收录。");
    // The book changes only when the draft asks for a move. With move_book set and no book, ?4 is
    // NULL and the item goes to the inbox.
    if (auto r = db::execute(store.conn,
                             "UPDATE items SET note=?2,book_uid=CASE WHEN ?3 THEN ?4 ELSE "
                             "book_uid END,updated_at=?5 WHERE id=?1 AND deleted_at IS NULL",
                             *item_id, joined, static_cast<std::int64_t>(draft.move_book),
                             draft.book_uid, now);
        !r)
      return fail(r.error());
    if (store.conn.changes() == 0) return std::unexpected(gone());
    return *item_id;
  }
  if (!draft.image) {
    if (auto r = db::execute(store.conn,
                             "INSERT INTO items(kind,body,book_uid,created_at,updated_at) "
                             "VALUES('note',?1,?2,?3,?3)",
                             draft.body, draft.book_uid, now);
        !r)
      return fail(r.error());
    return store.conn.last_insert_rowid();
  }
  std::error_code ec;
  // Checked before the insert, so that no item is made for a picture that has vanished from the
  // folder. An error while looking counts as missing.
  if (!is_stored_file_name(*draft.image) ||
      !std::filesystem::is_regular_file(inspiration_image_path(store.folder, *draft.image), ec))
    return refuse("图片草稿缺失，请移除后重新粘贴。");
  // Copies name and size straight from the draft's row. The fixed slot is right because this
  // branch runs without an item id, and commit_draft's transaction keeps the row the same as the
  // version read before.
  if (auto r = db::execute(store.conn,
                           "INSERT INTO items(kind,image,width,height,book_uid,created_at,"
                           "updated_at) SELECT 'image',image,width,height,book_uid,?1,?1 "
                           "FROM drafts WHERE slot='quick-note'",
                           now);
      !r)
    return fail(r.error());
  // Taken at once, because commit_draft later inserts into `orb_commits`, which would replace the
  // last row id.
  std::int64_t id = store.conn.last_insert_rowid();
  // For a picture the typed text becomes the item's note, whereas a plain note has it as its body.
  if (!draft.body.empty()) {
    if (auto r = db::execute(store.conn, "UPDATE items SET note=?2 WHERE id=?1", id, draft.body);
        !r)
      return fail(r.error());
    if (store.conn.changes() == 0) return std::unexpected(gone());
  }
  return id;
}

}  // namespace

Result<DraftCommit> commit_draft(InspirationStore& store, std::string_view token,
                                 std::optional<std::int64_t> item_id) {
  if (token.empty()) return refuse("草稿版本无效。");
  std::string slot = draft_slot(item_id);
  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return fail(tx.error());
  // Must come before the draft is looked up, since a successful commit deletes it. If token "t1"
  // made item 7 and the page asks again, it gets 7 once more; without this step it would be told
  // that the draft has changed.
  auto earlier = earlier_commit(store, token, slot);
  if (!earlier) return std::unexpected(earlier.error());
  if (*earlier) return std::move(**earlier);  // the transaction rolls back: nothing changed
  auto draft = draft_version(store, slot, token);
  if (!draft) return std::unexpected(draft.error());
  if (!*draft) return refuse("草稿已变化，请重新打开后再试。");
  // Blank text is enough when a picture is staged, and only then.
  if (text::trim_white((*draft)->body).empty() && !(*draft)->image)
    return refuse("没有可以收录的内容。");
  if ((*draft)->body.size() > kMaxTextBytes) return refuse("灵感文字超过 2 MB，无法收录。");
  auto id = write_committed_item(store, **draft, item_id, store.now());
  if (!id) return std::unexpected(id.error());
  // Read back from the item rather than taken from the draft: a supplement that does not move its
  // item leaves the item's own book in place.
  auto book = optional_text(store, "SELECT book_uid FROM items WHERE id=?1", *id);
  if (!book) return std::unexpected(book.error());
  DraftCommit done{*id, std::move(*book)};
  // Written in the same transaction as the item, so a token is on record exactly when its item was
  // made.
  if (auto r =
          db::execute(store.conn, "INSERT INTO orb_commits(token,slot,item_id) VALUES(?1,?2,?3)",
                      token, slot, *id);
      !r)
    return fail(r.error());
  // Only the draft's row goes; its picture file stays, for the new item now names it.
  if (auto r =
          db::execute(store.conn, "DELETE FROM drafts WHERE slot=?1 AND token=?2", slot, token);
      !r)
    return fail(r.error());
  // With no row deleted, returning here rolls back the item and the token record as well.
  if (store.conn.changes() == 0) return std::unexpected(gone());
  if (auto r = tx->commit(); !r) return fail(r.error());
  return done;
}

}  // namespace quillstead::inspiration
