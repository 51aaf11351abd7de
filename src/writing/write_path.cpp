/*
 * Takes a chapter's text from the loaded row to the stored one. The old state is read into a
 * LiveChapterText, the new lines are serialized, and both text and lines are compared with that
 * state. A change may first leave the old state behind as a snapshot, then updates the row, and
 * then the mentions and anchors if the text itself differs. Each step hands its error straight
 * back, so nothing after it runs. Snapshot and comparison rest on the loaded state, so it has to
 * match what the row holds when the write begins.
 */
#include "writing/write_path.h"

#include <exception>

#include "mentions/mentions.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::writing {

namespace {}  // namespace

std::expected<LiveChapterText, AppError> load_live_chapter_text(db::Connection& conn,
                                                                std::int64_t chapter_id) {
  auto state = db::query_one(
      conn, "SELECT content, word_count, draft_id, script_lines FROM live_chapters WHERE id = ?1",
      [](const db::Statement& row) {
        LiveChapterText state;
        state.content = row.text(0);
        state.word_count = row.int64(1);
        state.draft_id = row.int64(2);
        state.script_lines = row.optional_text(3);
        return state;
      },
      chapter_id);
  // The result has two layers: the outer one fails when the query does, the inner one is empty
  // when no row matched the id.
  if (!state) return std::unexpected(state.error());
  if (!*state) return std::unexpected(AppError::chapter_not_found());
  return std::move(**state);
}

std::expected<std::string, AppError> serialize_script_lines(
    const std::vector<script::ScriptLine>& lines) {
  try {
    return script::write_script_lines(lines);
  } catch (const std::exception&) {
    return std::unexpected(AppError::script(std::string(kScriptLinesUnsaved)));
  }
}

bool snapshot_forced_by_shrink(std::int64_t old_word_count, std::int64_t new_word_count) {
  // A stored count is taken as it is, so the arithmetic must not overflow:
  // an overflowing drop is a huge one exactly when the count went down, and
  // 2 * new < old is written as new < old - new.
  std::int64_t drop = 0;
  // With old at the largest int64 and new at -1 the subtraction overflows and the count fell, so
  // the answer is true. With old at the smallest and new at 1 it also overflows, but the count
  // rose, so it is false.
  if (__builtin_sub_overflow(old_word_count, new_word_count, &drop))
    return old_word_count > new_word_count;
  if (drop >= 200) return true;
  // Short texts are left out of the ratio test: 19 words cut to 0 forces nothing.
  if (old_word_count < 20) return false;
  // From 100 words, 49 left means a drop of 51 and 49 < 51 forces a snapshot; 50 left gives 50 <
  // 50 and does not. Growth makes the drop negative, which no count of zero or more is below.
  return new_word_count < drop;
}

// The insert comes first so that the new row counts towards `keep`: with 30 rows kept and 30
// present, the 31st goes in and the last in the ordering goes out. Rows with another reason are
// neither counted nor deleted.
std::expected<void, AppError> insert_snapshot_and_prune(db::Connection& conn,
                                                        std::int64_t chapter_id,
                                                        const LiveChapterText& state,
                                                        std::string_view reason, int keep) {
  // created_at comes from the column default: the writer never dates a row.
  if (auto r = db::execute(conn,
                           "INSERT INTO snapshots (chapter_id, content, script_lines, reason) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           chapter_id, state.content, state.script_lines, reason);
      !r)
    return std::unexpected(r.error());
  // Rows of one second are told apart by id, the newer row winning.
  if (auto r = db::execute(conn,
                           "DELETE FROM snapshots WHERE chapter_id = ?1 AND reason = ?3 "
                           "AND id NOT IN (SELECT id FROM snapshots "
                           "WHERE chapter_id = ?1 AND reason = ?3 "
                           "ORDER BY created_at DESC, id DESC LIMIT ?2)",
                           chapter_id, static_cast<std::int64_t>(keep), reason);
      !r)
    return std::unexpected(r.error());
  return {};
}

std::expected<void, AppError> auto_snapshot(db::Connection& conn, std::int64_t chapter_id,
                                            const LiveChapterText& old_state, bool forced) {
  // A forced snapshot skips both tests, so even a blank old text is stored and a recent 'auto' row
  // doesn't hold it back.
  if (!forced) {
    if (text::is_blank(old_state.content)) return {};
    auto recent = db::query_value<bool>(conn, kRecentAutoSnapshotQuery, chapter_id, "-10 minutes");
    if (!recent) return std::unexpected(recent.error());
    if (recent->value_or(false)) return {};
  }
  return insert_snapshot_and_prune(conn, chapter_id, old_state, kAutoSnapshotReason,
                                   kAutoSnapshotsKept);
}

std::expected<void, AppError> store_chapter_text(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view old_text,
                                                 std::string_view new_text, std::int64_t word_count,
                                                 std::optional<std::string_view> script_lines_json,
                                                 std::span<const ClearedAnchor> cleared) {
  // Runs even when the text is the same, because the script lines may be what changed; updated_at
  // moves in that case too.
  if (auto r = db::execute(conn,
                           "UPDATE chapters SET content = ?1, word_count = ?2, script_lines = ?3, "
                           "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?4",
                           new_text, word_count, script_lines_json, chapter_id);
      !r)
    return std::unexpected(r.error());
  // Mentions and anchors are worked out from the text alone, so a change of lines only is finished
  // here.
  if (new_text == old_text) return {};
  auto matcher = mentions::current_mention_matcher(conn);
  if (!matcher) return std::unexpected(matcher.error());
  if (auto r = mentions::reindex_chapter_mentions(conn, **matcher, chapter_id, new_text); !r)
    return std::unexpected(r.error());
  // Always a list, even an empty one: only the card rename hands over none.
  return reposition_chapter_anchors(conn, chapter_id, old_text, new_text, cleared);
}

std::expected<void, AppError> write_chapter_text(db::Connection& conn, std::int64_t chapter_id,
                                                 const LiveChapterText& old_state,
                                                 std::string_view new_text,
                                                 const std::vector<script::ScriptLine>& lines,
                                                 bool forced_snapshot,
                                                 std::span<const ClearedAnchor> cleared) {
  // Serialized before the first statement, so lines that can't be written leave the database
  // untouched by this call.
  auto json = serialize_script_lines(lines);
  if (!json) return std::unexpected(json.error());
  // A stored NULL always counts as a change, so that the lines get written.
  const bool unchanged =
      new_text == old_state.content && old_state.script_lines && *json == *old_state.script_lines;
  const std::int64_t n = text::count_visible_chars(new_text);
  if (unchanged) {
    if (n == old_state.word_count) return {};
    // Only the count is corrected: this statement doesn't set updated_at, and no snapshot is
    // taken.
    if (auto r =
            db::execute(conn, "UPDATE chapters SET word_count = ?1 WHERE id = ?2", n, chapter_id);
        !r)
      return std::unexpected(r.error());
    return {};
  }
  // The shrink is measured from the stored count, not from a recount of the old text: stored 500
  // and now 300 is a drop of 200 and forces a snapshot.
  const bool forced = forced_snapshot || snapshot_forced_by_shrink(old_state.word_count, n);
  // Has to come before the store step: if the old text can't be kept, the new one is not written.
  if (auto r = auto_snapshot(conn, chapter_id, old_state, forced); !r) return r;
  return store_chapter_text(conn, chapter_id, old_state.content, new_text, n,
                            std::string_view(*json), cleared);
}

}  // namespace quillstead::writing
