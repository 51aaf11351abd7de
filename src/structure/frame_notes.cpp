/*
 * Reads, combines, writes and removes rows of chapter_frame_notes, each addressed by chapter id
 * and frame id. A merge is put together from several calls: load both notes, fold one into the
 * other in memory, save the target and delete the source's row. Nothing here opens a transaction,
 * so these steps are atomic only if the caller wraps them in one. Database errors are passed back
 * unchanged.
 */
#include "structure/frame_notes.h"

#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

// Blank line, a rule of eight U+2500, blank line.
constexpr std::string_view kMergeRule = "\n\n────────\n\n";

}  // namespace

std::expected<std::optional<FrameNote>, AppError> load_frame_note(db::Connection& conn,
                                                                  std::int64_t chapter_id,
                                                                  std::string_view frame_id) {
  // The lambda reads columns by index, so the SELECT list and the numbers 0 to 8 must change
  // together.
  return db::query_one(
      conn,
      "SELECT frame_id, slot_key, title, position, note_text, note_scope, target_chars, "
      "note_open, reserve_rows FROM chapter_frame_notes WHERE chapter_id = ?1 AND frame_id = ?2",
      [](const db::Statement& row) {
        FrameNote note;
        note.frame_id = row.text(0);
        note.slot_key = row.optional_text(1);
        note.title = row.text(2);
        note.position = row.optional_int64(3);
        note.note_text = row.text(4);
        note.note_scope = row.text(5);
        note.target_chars = row.optional_int64(6);
        note.note_open = row.int64(7) != 0;
        note.reserve_rows = row.optional_int64(8);
        return note;
      },
      chapter_id, frame_id);
}

// Works in memory only. "A" merged with "B" gives "A", the rule, then "B"; an empty source text
// leaves the target's text and scope alone.
void merge_frame_note(FrameNote& target, FrameNote source) {
  if (!source.note_text.empty()) {
    if (target.note_text.empty()) {
      target.note_text = std::move(source.note_text);
      // The scope travels with the text, so a "full" source stays "full" when it fills an empty
      // target.
      target.note_scope = std::move(source.note_scope);
    } else {
      target.note_text += kMergeRule;
      target.note_text += source.note_text;
      target.note_scope = "partial";
    }
  }
  // The target's own limits win; the source only fills unset ones.
  if (!target.target_chars) target.target_chars = source.target_chars;
  if (!target.reserve_rows) target.reserve_rows = source.reserve_rows;
  target.note_open = target.note_open || source.note_open;
}

std::expected<std::int64_t, AppError> delete_frame_notes(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view frame_id) {
  if (auto r =
          db::execute(conn, "DELETE FROM chapter_frame_notes WHERE chapter_id=?1 AND frame_id=?2",
                      chapter_id, frame_id);
      !r)
    return std::unexpected(r.error());
  // Must be read before another statement runs on this connection, which would replace the count.
  // Zero means no row matched and is not an error.
  return conn.changes();
}

// On conflict, a note stored in slot A at position 3 moves to 5 if saved with slot A and 5, but
// stays at 3 if saved with slot B, while its slot_key becomes B. IS treats two NULL slots as
// equal. A stored NULL position survives later saves.
std::expected<void, AppError> save_frame_note(db::Connection& conn, std::int64_t chapter_id,
                                              const FrameNote& note) {
  // Unset limits skip their checks; target_chars accepts 1 and 20000 but not 0 or 20001.
  if (text::trim_white(note.frame_id).empty() ||
      (note.target_chars && (*note.target_chars < 1 || *note.target_chars > 20000)) ||
      (note.reserve_rows && *note.reserve_rows > 2000))
    return std::unexpected(AppError::ai("框架或目标总长无效，请重新打开这一章。"));
  // A new position is taken only within the same slot, where both are known.
  auto r = db::execute(
      conn,
      "INSERT INTO chapter_frame_notes (chapter_id, frame_id, slot_key, title, position, "
      "note_text, note_scope, target_chars, note_open, reserve_rows, updated_at) "
      "SELECT id, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, unixepoch() FROM live_chapters WHERE id = "
      "?1 "
      "ON CONFLICT(chapter_id, frame_id) DO UPDATE SET "
      "position = CASE WHEN chapter_frame_notes.slot_key IS excluded.slot_key "
      "AND chapter_frame_notes.position IS NOT NULL AND excluded.position IS NOT NULL "
      "THEN excluded.position ELSE chapter_frame_notes.position END, "
      "slot_key = excluded.slot_key, title = excluded.title, note_text = excluded.note_text, "
      "note_scope = excluded.note_scope, target_chars = excluded.target_chars, "
      "note_open = excluded.note_open, reserve_rows = excluded.reserve_rows, "
      "updated_at = excluded.updated_at",
      chapter_id, std::string_view(note.frame_id), note.slot_key, std::string_view(note.title),
      note.position, std::string_view(note.note_text), std::string_view(note.note_scope),
      note.target_chars, note.note_open ? 1 : 0, note.reserve_rows);
  if (!r) return std::unexpected(r.error());
  // The SELECT yields no row when live_chapters lacks the id, so nothing is inserted or updated.
  if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());
  return {};
}

std::expected<void, AppError> set_frame_position(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view frame_id, std::int64_t position) {
  // Writes the position without the slot conditions of save_frame_note, so it can also fill a NULL
  // one.
  if (auto r = db::execute(conn,
                           "UPDATE chapter_frame_notes SET position=?3, updated_at=unixepoch() "
                           "WHERE chapter_id=?1 AND frame_id=?2",
                           chapter_id, frame_id, position);
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::ai::structure
