#include "writing/snapshots.h"

#include <optional>

#include "chapters/catalogue.h"
#include "script/rebuild.h"
#include "script/script_line.h"
#include "writing/save_chapter.h"

namespace quillstead::writing {

namespace {

struct SnapshotText {
  std::string content;
  std::optional<std::string> script_lines;
};

std::expected<SnapshotText, AppError> read_snapshot(db::Connection& conn, std::int64_t chapter_id,
                                                    std::int64_t snapshot_id) {
  auto text = db::query_one(
      conn, "SELECT content, script_lines FROM snapshots WHERE id = ?1 AND chapter_id = ?2",
      [](const db::Statement& row) {
        return SnapshotText{row.text(0), row.optional_text(1)};
      },
      snapshot_id, chapter_id);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::unexpected(AppError::script(std::string(kSnapshotGone)));
  return std::move(**text);
}

}  // namespace

std::expected<std::vector<SnapshotEntry>, AppError> list_chapter_snapshots(
    db::Connection& conn, std::int64_t chapter_id) {
  // The excerpt is cut in SQL (substr counts code points), so whole texts
  // are never loaded; the join hides snapshots of chapters that are not live.
  return db::query_all(
      conn,
      "SELECT s.id, s.created_at, s.reason, substr(s.content, 1, ?2) FROM snapshots s "
      "JOIN live_chapters c ON c.id = s.chapter_id WHERE c.id = ?1 "
      "ORDER BY s.created_at DESC, s.id DESC",
      [](const db::Statement& row) {
        return SnapshotEntry{row.int64(0), row.text(1), row.text(2), row.text(3)};
      },
      chapter_id, kSnapshotExcerptChars);
}

nlohmann::ordered_json snapshot_entry_json(const SnapshotEntry& entry) {
  nlohmann::ordered_json out;
  out["id"] = entry.id;
  out["createdAt"] = entry.created_at;
  out["reason"] = entry.reason;
  out["excerpt"] = entry.excerpt;
  return out;
}

std::expected<void, AppError> restore_chapter_snapshot(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       std::int64_t snapshot_id) {
  auto old_state = load_live_chapter_text(conn, chapter_id);
  if (!old_state) return std::unexpected(old_state.error());
  auto snapshot = read_snapshot(conn, chapter_id, snapshot_id);
  if (!snapshot) return std::unexpected(snapshot.error());
  auto is_script = chapters::draft_is_script(conn, old_state->draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  if (!*is_script) {
    // The restore is a save of the old text: it always keeps what it replaces
    // and updates everything a save updates; only the outcome is not needed.
    auto saved = save_chapter_body(conn, chapter_id, *old_state, snapshot->content, true, {});
    if (!saved) return std::unexpected(saved.error());
    return {};
  }
  auto rebuilt = script::rebuild_script_lines(
      snapshot->content, stored_script_lines(snapshot->content, snapshot->script_lines));
  return write_chapter_text(conn, chapter_id, *old_state, rebuilt.text, rebuilt.lines, true, {});
}

}  // namespace quillstead::writing
