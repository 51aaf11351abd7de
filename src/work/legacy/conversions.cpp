/*
 * Checks and rewrites the screenplay text that an upgrade finds in chapters and snapshots, and
 * retitles single chapters. For both tables rewrite does the text work: it parses the stored line
 * records, rebuilds them against the content, converts the lines, and answers nothing when the
 * conversion changed none. The callers then write the rows, and for chapters also bring mentions
 * and anchors along. Nothing here opens a transaction, so after a failure midway the earlier rows
 * stay changed until the caller rolls back.
 */
#include "work/legacy/conversions.h"

#include <string>
#include <vector>

#include "foreshadow/anchors.h"
#include "mentions/mentions.h"
#include "script/conversion_undo.h"
#include "script/legacy.h"
#include "script/rebuild.h"
#include "script/script_line.h"
#include "text/word_count.h"

namespace quillstead::work::legacy {
namespace {

struct LinesRow {
  std::int64_t id;
  std::string content;
  std::string lines;
};

// Both strings are spliced into the SQL, so they must be fixed text, and source has to name the
// table with the content as c. Rows are collected in full first, so the updates that follow never
// run under an open cursor.
std::expected<std::vector<LinesRow>, AppError> read_rows(db::Connection& conn,
                                                         std::string_view source,
                                                         std::string_view draft_column) {
  const std::string sql = "SELECT c.id,c.content,c.script_lines FROM " + std::string(source) +
                          " JOIN drafts d ON d.id=" + std::string(draft_column) +
                          " WHERE d.kind='script' AND c.script_lines IS NOT NULL";
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<LinesRow> rows;
  auto walked = db::for_each_row(*stmt, [&](const db::Statement& row) {
    rows.push_back({row.int64(0), row.text(1), row.text(2)});
  });
  if (!walked) return std::unexpected(walked.error());
  return rows;
}

struct Rewritten {
  std::string text;
  std::vector<script::ScriptLine> lines;
  // rebuilt text → text
  std::vector<script::LineChange> changes;
  std::vector<script::RebuildPiece> pieces;  // stored text → rebuilt text
};

std::expected<std::optional<Rewritten>, AppError> rewrite(const LinesRow& row) {
  auto stored = script::parse_script_lines(row.lines);
  // One row with unreadable line records stops the whole conversion; it is not skipped.
  if (!stored) return std::unexpected(AppError::migration_integrity(44));
  auto rebuilt = script::rebuild_script_lines(row.content, std::move(*stored));
  auto converted = script::convert_legacy_script_lines(rebuilt.text, rebuilt.lines);
  std::string t2;
  for (std::size_t i = 0; i < converted.lines.size(); ++i) {
    if (i) t2 += '\n';
    t2 += converted.lines[i];
  }
  // The comparison is with the rebuilt text, not the stored one: a row that only the rebuild would
  // alter is left as it is stored.
  if (t2 == rebuilt.text) return std::nullopt;
  return Rewritten{std::move(t2), std::move(rebuilt.lines), std::move(converted.changes),
                   std::move(rebuilt.map)};
}

}  // namespace

std::expected<bool, AppError> check_legacy_script_conversion(db::Connection& conn) {
  // The last condition counts lines by their newlines: "a\nb\nc" has length 5, or 3 without
  // newlines, so 5 - 3 + 1 = 3 line records are expected. Empty content counts as one line.
  auto value = db::query_int64(
      conn,
      "SELECT (SELECT COUNT(*) FROM scripts) = (SELECT COUNT(*) FROM drafts WHERE kind = "
      "'script')\n"
      "            AND (SELECT COUNT(*) FROM script_episodes) = (SELECT COUNT(*) FROM chapters "
      "WHERE draft_id <> 1)\n"
      "            AND (SELECT COUNT(*) FROM script_episodes) = (SELECT COUNT(*) FROM "
      "script_adaptations)\n"
      "            AND NOT EXISTS (\n"
      "                SELECT 1 FROM chapters WHERE draft_id <> 1 AND\n"
      "                (script_lines IS NULL OR json_array_length(script_lines) <>\n"
      "                 length(content) - length(replace(content, char(10), '')) + 1)\n"
      "            )");
  if (!value) return std::unexpected(value.error());
  return value->value_or(0) != 0;
}

std::expected<void, AppError> rebuild_legacy_script_lines(db::Connection& conn) {
  auto entities = mentions::load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  // Built once, ahead of the loop, and shared by every chapter that is reindexed.
  const auto matcher = mentions::build_mention_matcher(*entities);

  auto chapters = read_rows(conn, "chapters c", "c.draft_id");
  if (!chapters) return std::unexpected(chapters.error());
  for (const auto& row : *chapters) {
    auto changed = rewrite(row);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) continue;
    const auto& r = **changed;
    auto json = script::script_lines_json(r.lines);
    if (!json) return std::unexpected(json.error());
    if (auto u = db::execute(
            conn, "UPDATE chapters SET content=?2,script_lines=?3,word_count=?4 WHERE id=?1",
            row.id, r.text, *json, text::count_visible_chars(r.text));
        !u)
      return std::unexpected(u.error());
    if (auto m = mentions::reindex_chapter_mentions(conn, matcher, row.id, r.text); !m) return m;
    // The anchors stand in the stored text, while the line changes map
    // positions of the rebuilt text: carry through both maps in turn, so an
    // anchor is not misplaced when the rebuild itself changed the text.
    const auto& changes = r.changes;
    const auto& pieces = r.pieces;
    // row.content is the text as read before the UPDATE, which the stored anchors refer to;
    // reading the row again here would give the new text. An offset that either map cannot place
    // yields none.
    auto carried = foreshadow::carry_chapter_anchors(
        conn, row.id, row.content, r.text, [&](std::size_t offset) {
          const auto mid = script::map_through_rebuild(pieces, offset);
          return mid ? script::map_through_changes(changes, *mid) : std::nullopt;
        });
    if (!carried) return carried;
  }

  // A snapshot reaches its draft through its chapter. Only its text and line records are
  // rewritten, with no mentions or anchors to carry.
  auto snapshots =
      read_rows(conn, "snapshots c JOIN chapters ch ON ch.id=c.chapter_id", "ch.draft_id");
  if (!snapshots) return std::unexpected(snapshots.error());
  for (const auto& row : *snapshots) {
    auto changed = rewrite(row);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) continue;
    auto json = script::script_lines_json((*changed)->lines);
    if (!json) return std::unexpected(json.error());
    auto update = db::bound(conn, "UPDATE snapshots SET content=?2,script_lines=?3 WHERE id=?1");
    if (!update) return std::unexpected(update.error());
    if (auto u = update->bind(1, row.id).bind(2, (*changed)->text).bind(3, *json).run(); !u) {
      return std::unexpected(u.error());
    }
  }
  return {};
}

std::expected<void, AppError> retitle_episode_chapters(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       std::string_view title) {
  std::optional<script::ConversionUndo> record;
  // A record that fails to load is treated like no record, so the title is still written.
  if (auto loaded = script::load_conversion_undo(conn); loaded && *loaded) {
    for (const auto& e : (*loaded)->episodes) {
      if (e.id != chapter_id) continue;
      const auto episode = script::load_script_episode(conn, chapter_id);
      // The hash must be compared before the title is written, while a match still shows that the
      // episode is as the conversion left it. On a mismatch record stays empty and the undo data
      // is not touched.
      if (episode && episode->hash == e.hash) record = std::move(**loaded);
      break;
    }
  }
  auto update = db::bound(conn, "UPDATE chapters SET title=?2 WHERE id=?1");
  if (!update) return std::unexpected(update.error());
  if (auto r = update->bind(1, chapter_id).bind(2, title).run(); !r)
    return std::unexpected(r.error());
  // Noted after the UPDATE, when the connection already shows the new title. An episode edited
  // earlier never gets here, so its recorded hash stays and the edit remains visible to the undo.
  if (record) {
    if (auto r = script::note_episode_in_undo(*record, conn, chapter_id); !r) return r;
    if (auto r = script::save_conversion_undo(*record, conn); !r) return r;
  }
  return {};
}

}  // namespace quillstead::work::legacy
