/*
 * Keeps a chapter's weave anchor as one row of chapter_weave_anchors, with both slot lists in the
 * single text column done_slots. progress_text writes that column and parse_progress reads it
 * back, also taking the shorter array form. Writing checks the chapter and the telling inside the
 * transaction that stores the row, while loading checks column types and the progress text but not
 * whether the telling still exists.
 */
#include "context/weave_anchor.h"

#include "json/parse.h"
#include "json/writer.h"
#include "weave/messages.h"
#include "weave/store.h"

namespace quillstead::context {

namespace {

AppError unreadable_progress() { return AppError::story_weave(std::string(kProgressUnreadable)); }

// One key that is not a string refuses the whole list, so no shortened list is returned. An empty
// array is a valid empty list.
std::expected<std::vector<std::string>, AppError> read_slot_keys(const json::Json& v) {
  if (!v.is_array()) return std::unexpected(unreadable_progress());
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& key : v) {
    if (!key.is_string()) return std::unexpected(unreadable_progress());
    out.push_back(key.get<std::string>());
  }
  return out;
}

}  // namespace

std::expected<Progress, AppError> parse_progress(std::string_view text) {
  // The strict reader refuses a repeated key and any text after the value.
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(unreadable_progress());
  Progress out;
  // An absent key leaves its list empty, but a key that is present must hold an array: a null
  // there is refused.
  if (value->is_object()) {
    if (auto it = value->find("doneSlots"); it != value->end()) {
      auto keys = read_slot_keys(*it);
      if (!keys) return std::unexpected(std::move(keys.error()));
      out.done_slots = std::move(*keys);
    }
    if (auto it = value->find("undoneSlots"); it != value->end()) {
      auto keys = read_slot_keys(*it);
      if (!keys) return std::unexpected(std::move(keys.error()));
      out.undone_slots = std::move(*keys);
    }
    return out;
  }
  // The size limit also keeps the index below within the two lists. An empty array gives two empty
  // lists, and [["a"]] gives one done slot and none undone.
  if (!value->is_array() || value->size() > 2) return std::unexpected(unreadable_progress());
  std::vector<std::string>* lists[] = {&out.done_slots, &out.undone_slots};
  for (std::size_t i = 0; i < value->size(); ++i) {
    auto keys = read_slot_keys((*value)[i]);
    if (!keys) return std::unexpected(std::move(keys.error()));
    *lists[i] = std::move(*keys);
  }
  return out;
}

std::expected<std::optional<Anchor>, AppError> load_weave_anchor(db::Connection& conn,
                                                                 std::int64_t chapter_id) {
  auto st = db::bound(conn,
                      "SELECT occurrence_id, slot_id, author, done_slots FROM "
                      "chapter_weave_anchors WHERE chapter_id=?1",
                      chapter_id);
  if (!st) return std::unexpected(std::move(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<Anchor>{};
  // SQLite converts a value to whatever type is asked for, so a wrong type would otherwise pass as
  // data. Only the slot and the progress may be NULL.
  if (st->column_type(0) != SQLITE_TEXT || st->column_type(2) != SQLITE_INTEGER ||
      (!st->is_null(1) && st->column_type(1) != SQLITE_TEXT) ||
      (!st->is_null(3) && st->column_type(3) != SQLITE_TEXT))
    return std::unexpected(AppError::database("chapter_weave_anchors: unreadable column"));
  Anchor anchor;
  anchor.occurrence_id = st->text(0);
  anchor.slot_id = st->optional_text(1);
  anchor.author = st->int64(2) != 0;
  // A NULL column is read as an empty object, which gives two empty lists. Progress that cannot be
  // read fails the whole anchor, not just its lists.
  auto progress = parse_progress(st->is_null(3) ? std::string_view("{}") : st->text_view(3));
  if (!progress) return std::unexpected(std::move(progress.error()));
  anchor.done_slots = std::move(progress->done_slots);
  anchor.undone_slots = std::move(progress->undone_slots);
  return anchor;
}

// Both keys are written even for empty lists: done a and b with nothing undone gives
// {"doneSlots":["a","b"],"undoneSlots":[]}.
std::string progress_text(const std::vector<std::string>& done,
                          const std::vector<std::string>& undone) {
  std::string out = "{\"doneSlots\":[";
  const auto list = [&out](const std::vector<std::string>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i) out.push_back(',');
      json::append_json_string(out, keys[i]);
    }
  };
  list(done);
  out += "],\"undoneSlots\":[";
  list(undone);
  out += "]}";
  return out;
}

// Opens no transaction of its own, so the answer holds for a later write only when the caller has
// one open, as write_weave_anchor does. A live chapter of another draft fails the same way as an
// unknown one.
std::expected<void, AppError> check_draft_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                  std::int64_t draft_id) {
  auto live = db::exists(conn, "SELECT 1 FROM live_chapters WHERE id=?1 AND draft_id=?2",
                         chapter_id, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  if (!*live) return std::unexpected(AppError::chapter_not_found());
  return {};
}

std::expected<void, AppError> write_weave_anchor(db::Connection& conn, std::int64_t draft_id,
                                                 std::int64_t chapter_id,
                                                 const std::optional<Anchor>& anchor) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto r = check_draft_chapter(conn, chapter_id, draft_id); !r) return r;
  // Clearing needs no telling, so the weave is not loaded, and a chapter that has no row still
  // succeeds.
  if (!anchor) {
    if (auto r =
            db::execute(conn, "DELETE FROM chapter_weave_anchors WHERE chapter_id=?1", chapter_id);
        !r)
      return r;
    return tx->commit();
  }
  // Loaded after the transaction began, so the telling looked up is the one in force when the row
  // is written.
  auto loaded = weave::load_story_weave(conn);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  bool found = false;
  for (const auto& part : loaded->document.parts)
    for (const auto& t : part.occurrences) found = found || t.id == anchor->occurrence_id;
  if (!found) return std::unexpected(weave::msg::error(weave::msg::kTellingGone));
  // A chapter has at most one row, and a second write replaces all four values. The slot lists are
  // not merged with the stored ones, so the caller passes both in full.
  if (auto r = db::execute(
          conn,
          "INSERT INTO chapter_weave_anchors(chapter_id,occurrence_id,slot_id,author,done_slots) "
          "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(chapter_id) DO UPDATE SET "
          "occurrence_id=excluded.occurrence_id,slot_id=excluded.slot_id,author=excluded.author,"
          "done_slots=excluded.done_slots",
          chapter_id, anchor->occurrence_id, anchor->slot_id,
          static_cast<std::int64_t>(anchor->author ? 1 : 0),
          progress_text(anchor->done_slots, anchor->undone_slots));
      !r)
    return r;
  // Every return before this one leaves without a commit.
  return tx->commit();
}

}  // namespace quillstead::context
