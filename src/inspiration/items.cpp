/*
 * Turns rows of the items table into InspirationItem records and writes those records as JSON. A
 * row is read by column position, so the shared SELECT text and the row reader must change
 * together. Tags and uses come from queries of their own and are added after the row has been
 * read. The single-item load runs these steps in order, while a listing can call them separately.
 */
#include "inspiration/items.h"

#include <limits>

#include "inspiration/columns.h"

namespace quillstead::inspiration {

// read_item_row addresses these columns by number, 0 for i.id up to 15 for i.deleted_at; a column
// added or moved here has to be renumbered there. Callers append their own WHERE.
const std::string_view kItemSelect =
    "SELECT i.id,i.kind,i.body,i.note,i.image,i.width,i.height,i.ocr,i.source_app,"
    "i.source_title,i.source_url,i.book_uid,i.starred,i.private,i.created_at,i.deleted_at "
    "FROM items i";

namespace {

// NULL gives an empty optional, not an error. A value outside 0 to 4294967295 is refused, because
// the cast would otherwise wrap it: -1 would turn into 4294967295.
Result<std::optional<std::uint32_t>> opt_u32_col(const db::Statement& row, int i) {
  auto v = opt_int_col(row, i);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::uint32_t>{};
  if (**v < 0 || **v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(InspirationError::database("第 " + std::to_string(i) + " 列（" +
                                                      row.column_name(i) + "）超出范围"));
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(**v));
}

// An absent value is written as null, so its key is still present in the object.
void write_optional(json::TextWriter& w, const std::optional<std::string>& v) {
  if (v)
    w.string(*v);
  else
    w.null();
}
// Serves the 32-bit sizes as well as the 64-bit times; both fit the signed 64-bit integer.
template <class I>
void write_optional(json::TextWriter& w, const std::optional<I>& v) {
  if (v)
    w.integer(static_cast<std::int64_t>(*v));
  else
    w.null();
}

}  // namespace

// Expects a statement standing on a row of kItemSelect. Column failures are gathered in err and
// tested once after the last column, so no half-read item is returned. Tags and uses are left
// empty here.
Result<InspirationItem> read_item_row(const std::filesystem::path& folder,
                                      const db::Statement& row) {
  InspirationItem item;
  std::optional<InspirationError> err;
  std::optional<std::string> image;
  take(int_col(row, 0), item.id, err);
  take(text_col(row, 1), item.kind, err);
  take(text_col(row, 2), item.body, err);
  take(text_col(row, 3), item.note, err);
  take(opt_text_col(row, 4), image, err);
  take(opt_u32_col(row, 5), item.width, err);
  take(opt_u32_col(row, 6), item.height, err);
  take(text_col(row, 7), item.ocr, err);
  take(text_col(row, 8), item.source.app, err);
  take(text_col(row, 9), item.source.title, err);
  take(text_col(row, 10), item.source.url, err);
  take(opt_text_col(row, 11), item.book_uid, err);
  // SQLite has no boolean type, so the flags are read as integers and any value but 0 counts as
  // true.
  std::int64_t starred = 0, is_private = 0;
  take(int_col(row, 12), starred, err);
  take(int_col(row, 13), is_private, err);
  take(int_col(row, 14), item.created_at, err);
  take(opt_int_col(row, 15), item.deleted_at, err);
  if (err) return std::unexpected(std::move(*err));
  item.starred = starred != 0;
  item.is_private = is_private != 0;
  // Paths are built only from a name that passes the stored-name test. Otherwise both paths stay
  // empty and the item is still returned, with its text and sizes.
  if (image && is_stored_file_name(*image)) {
    item.image_path = inspiration_image_path(folder, *image).string();
    item.thumbnail_path = inspiration_thumbnail_path(folder, *image).string();
  }
  return item;
}

// Appends to item.tags and item.uses without clearing them, so it must run once on a freshly read
// item; a second call would double both lists.
Result<void> load_item_tags_and_uses(InspirationStore& store, InspirationItem& item) {
  auto fail = [](const AppError& e) { return std::unexpected(InspirationError::database(e)); };
  if (auto r = db::for_each_row(
          store.conn, "SELECT tag FROM tags WHERE item_id=?1 ORDER BY tag",
          [&](const db::Statement& row) { item.tags.push_back(row.text(0)); }, item.id);
      !r)
    return fail(r.error());
  // The inner join leaves out uses whose book has no row in books, as there would be no path to
  // give. The newest use comes first, and the higher id wins when times are equal.
  if (auto r = db::for_each_row(
          store.conn,
          "SELECT u.id,u.book_uid,b.path,u.draft_id,u.target,u.label "
          "FROM uses u JOIN books b ON u.book_uid=b.book_uid WHERE u.item_id=?1 "
          "ORDER BY u.at DESC,u.id DESC",
          [&](const db::Statement& row) {
            // The values fill ItemUse by position, so the SELECT list must keep the order of its
            // fields.
            item.uses.push_back(
                {row.int64(0), row.text(1), row.text(2), row.int64(3), row.text(4), row.text(5)});
          },
          item.id);
      !r)
    return fail(r.error());
  return {};
}

// Sets no condition on deleted_at, so an item in the trash is found as well.
Result<InspirationItem> load_inspiration_item(InspirationStore& store, std::int64_t id) {
  static const std::string sql = std::string(kItemSelect) + " WHERE i.id=?1";
  auto st = db::bound(store.conn, sql, id);
  if (!st) return std::unexpected(InspirationError::database(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(InspirationError::database(row.error()));
  // No row is an ordinary answer here, reported as a plain message and not as a database failure.
  if (!*row) return std::unexpected(InspirationError::message("找不到这条灵感。"));
  auto item = read_item_row(store.folder, *st);
  if (!item) return item;
  // The item owns copies of its columns by now, so the statement can be released before the next
  // queries run.
  st->reset();
  if (auto r = load_item_tags_and_uses(store, *item); !r) return std::unexpected(r.error());
  return item;
}

// The key names are what readers of the JSON depend on, and they differ from the field names in
// places: is_private is written as "private", book_uid as "bookUid".
void write_item(json::TextWriter& w, const InspirationItem& item) {
  w.begin_object();
  w.key("id");
  w.integer(item.id);
  w.key("kind");
  w.string(item.kind);
  w.key("body");
  w.string(item.body);
  w.key("note");
  w.string(item.note);
  w.key("imagePath");
  write_optional(w, item.image_path);
  w.key("thumbnailPath");
  write_optional(w, item.thumbnail_path);
  w.key("width");
  write_optional(w, item.width);
  w.key("height");
  write_optional(w, item.height);
  w.key("ocr");
  w.string(item.ocr);
  w.key("source");
  w.begin_object();
  w.key("app");
  w.string(item.source.app);
  w.key("title");
  w.string(item.source.title);
  w.key("url");
  w.string(item.source.url);
  w.end_object();
  w.key("bookUid");
  write_optional(w, item.book_uid);
  w.key("starred");
  w.boolean(item.starred);
  w.key("private");
  w.boolean(item.is_private);
  w.key("createdAt");
  w.integer(item.created_at);
  w.key("deletedAt");
  write_optional(w, item.deleted_at);
  w.key("tags");
  w.begin_array();
  for (auto& t : item.tags) w.string(t);
  w.end_array();
  w.key("uses");
  w.begin_array();
  // The time of a use is not written; only the order of the array tells which is the latest.
  for (auto& u : item.uses) {
    w.begin_object();
    w.key("id");
    w.integer(u.id);
    w.key("bookUid");
    w.string(u.book_uid);
    w.key("bookPath");
    w.string(u.book_path);
    w.key("draftId");
    w.integer(u.draft_id);
    w.key("target");
    w.string(u.target);
    w.key("label");
    w.string(u.label);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace quillstead::inspiration
