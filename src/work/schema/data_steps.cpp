/*
 * Rewrites stored rows in ways the SQL scripts alone do not: C++ parses the chapter texts, the
 * stage JSON and the screenplay lines, then writes the results back. The longer steps share one
 * shape: read the rows into a vector, work on them in memory, then update row by row through the
 * same connection. Errors travel back as the unexpected side of StepResult, and the first one ends
 * the step with its earlier writes already made, so a step relies on the surrounding transaction
 * to be all or nothing. Where a chapter's text is written, its word count and its mention index
 * are renewed with it, because both derive from that text.
 */
#include "work/schema/data_steps.h"

#include <string>
#include <vector>

#include "analysis/change_status.h"
#include "foreshadow/anchors.h"
#include "mentions/mentions.h"
#include "script/conversion_undo.h"
#include "script/legacy.h"
#include "script/rebuild.h"
#include "script/script_line.h"
#include "script/text_helpers.h"
#include "structure/reanchor.h"
#include "structure/stages.h"
#include "text/utf8.h"
#include "text/word_count.h"
#include "work/legacy/conversions.h"
#include "work/repair.h"

namespace quillstead::work::schema {
namespace {

// Drops whatever a successful exec yields and passes on just the error, so a statement without
// parameters can be used directly as a step result.
StepResult run(db::Connection& conn, std::string_view sql) {
  if (auto r = conn.exec(sql); !r) return std::unexpected(r.error());
  return {};
}

// Expects an integer id as the first column of the query. The ids are collected before the caller
// sees them, so callers may write to the queried tables while looping over the result.
std::expected<std::vector<std::int64_t>, AppError> read_ids(db::Connection& conn,
                                                            std::string_view sql) {
  return db::query_all(conn, sql, [](const db::Statement& row) { return row.int64(0); });
}

}  // namespace

StepResult data_step_14(db::Connection& conn) {
  return repair_ai_chapter_sources(conn, std::nullopt);
}

// Works in two passes. The first marks structures whose moods need filling in, the second
// recomputes the change status of the chapters that have AI results. Rows the first pass does not
// pick keep the mood_backfill default of 0 that script 16 gave the column.
StepResult data_step_16(db::Connection& conn) {
  // Ids are gathered here and updated after the walk, so ai_chapter_structures is not modified
  // while a SELECT on it is still being stepped.
  std::vector<std::int64_t> marked;
  {
    if (auto walked = db::for_each_row(
            conn,
            "SELECT chapter_id, source_text, stages, manual FROM ai_chapter_structures "
            "WHERE analysis_source IS NOT NULL AND stages != 'null'",
            [&](const db::Statement& row) {
              // The stages are parsed and checked against this normalized text, not the raw
              // column, so both calls below must be given the same string.
              const std::string text = ai::structure::normalize_newlines(row.text(1));
              // A text without a letter or digit has nothing to analyse, so it gets no mark even
              // if its stages cannot be parsed.
              if (!text::has_letter_or_digit(text)) return;
              const auto stages = ai::structure::parse_chapter_stages(text, row.text(2));
              // Stages that cannot be parsed count as a gap. That test has to come first, since
              // the second operand dereferences the parse result.
              if (!stages ||
                  ai::structure::mood_coverage_has_gap(text, *stages, row.int64(3) != 0)) {
                marked.push_back(row.int64(0));
              }
            });
        !walked)
      return std::unexpected(walked.error());
  }
  for (const auto id : marked) {
    auto update =
        db::bound(conn, "UPDATE ai_chapter_structures SET mood_backfill=1 WHERE chapter_id=?1");
    if (!update) return std::unexpected(update.error());
    if (auto r = update->bind(1, id).run(); !r) return std::unexpected(r.error());
  }
  // UNION removes duplicates, so a chapter present in all three AI tables is refreshed once. Ids
  // without a chapter row drop out through the outer SELECT, and chapters without AI rows keep the
  // status they have.
  auto ids = read_ids(
      conn,
      "SELECT id FROM chapters WHERE id IN (SELECT chapter_id FROM ai_chapters UNION "
      "SELECT chapter_id FROM ai_chapter_structures UNION SELECT chapter_id FROM ai_chapter_arcs)");
  if (!ids) return std::unexpected(ids.error());
  for (const auto id : *ids) {
    if (auto r = ai::refresh_change_status(conn, id); !r) return std::unexpected(r.error());
  }
  return {};
}

// Builds the new rows from the outside in: a draft for a legacy script, a volume for the draft,
// then a chapter with its adaptation row for an episode. The order matters, because the episode
// query finds its draft and volume by joining the rows inserted just before. Soft-deleted scripts
// and episodes are converted too and keep their deleted_at. The legacy rows are read but not
// changed here.
StepResult data_step_30(db::Connection& conn) {
  // ROW_NUMBER numbers the drafts from 1 with the default script first. With scripts 3, 5 and 8
  // where 8 is the default, script 8 gets sort 1, script 3 gets 2 and script 5 gets 3. The old id
  // goes into legacy_script_id, the key by which the episodes find their draft below.
  if (auto r = run(conn,
                   "INSERT INTO drafts (kind, title, format, fidelity, sort, legacy_script_id, "
                   "created_at, deleted_at) "
                   "SELECT 'script', title, format, fidelity, ROW_NUMBER() OVER (ORDER BY "
                   "is_default DESC, id), id, "
                   "created_at, deleted_at FROM scripts ORDER BY is_default DESC, id;");
      !r) {
    return r;
  }
  auto drafts = read_ids(conn, "SELECT id FROM drafts WHERE kind = 'script' ORDER BY sort");
  if (!drafts) return std::unexpected(drafts.error());
  // The episode query uses an inner join on volumes, so a draft left without a volume would lose
  // its episodes, and a second volume in a draft would return them twice.
  for (const auto id : *drafts) {
    auto insert =
        db::bound(conn, "INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, ?1)");
    if (!insert) return std::unexpected(insert.error());
    if (auto r = insert->bind(1, id).run(); !r) return std::unexpected(r.error());
  }
  // Built once before the loop and reused for the episodes; the step does not change the cards the
  // matcher is made from.
  auto entities = mentions::load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  const auto matcher = mentions::build_mention_matcher(*entities);

  // The fields stand in the order of the SELECT's columns, and the row callback fills them by
  // position. A column added to the query has to be added at the same place in both.
  struct Episode {
    std::int64_t id, draft_id, volume_id;
    std::string title;
    std::int64_t sort;
    std::string content_json;
    std::string updated_at;
    std::optional<std::string> deleted_at;
  };
  auto episodes = db::query_all(
      conn,
      "SELECT e.id, d.id, v.id, e.title, e.sort, e.content_json, e.updated_at, e.deleted_at "
      "FROM script_episodes e JOIN drafts d ON d.legacy_script_id = e.script_id "
      "JOIN volumes v ON v.draft_id = d.id ORDER BY d.sort, e.sort, e.id",
      [](const db::Statement& row) {
        return Episode{row.int64(0), row.int64(1), row.int64(2), row.text(3),
                       row.int64(4), row.text(5),  row.text(6),  row.optional_text(7)};
      });
  if (!episodes) return std::unexpected(episodes.error());
  for (const auto& e : *episodes) {
    // One unreadable episode fails the whole step rather than being skipped or converted to an
    // empty chapter. The parser's own error is replaced by the integrity error of version 30.
    auto scenes = script::parse_legacy_scenes(e.content_json);
    if (!scenes) return std::unexpected(AppError::migration_integrity(30));
    // The plain text and the line list come from the same conversion and are stored side by side
    // as content and script_lines. The word count and the mentions are also taken from this text,
    // not from the legacy JSON.
    const auto script = script::legacy_scenes_to_script(*scenes);
    auto lines = script::script_lines_json(script.lines);
    if (!lines) return std::unexpected(lines.error());
    if (auto r = db::execute(
            conn,
            "INSERT INTO chapters (draft_id, volume_id, title, sort, content, script_lines, "
            "word_count, updated_at, "
            "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            e.draft_id, e.volume_id, e.title, e.sort, script.text, *lines,
            text::count_visible_chars(script.text), e.updated_at, e.deleted_at);
        !r)
      return std::unexpected(r.error());
    // Has to be read before the next INSERT, because the rowid of the script_adaptations row would
    // replace it.
    const std::int64_t chapter_id = conn.last_insert_rowid();
    // The source columns are copied inside SQL from the episode row, so they do not pass through
    // C++. An episode stored as 'generating' becomes 'partial', as no generation carries over to
    // the new chapter; other statuses are copied unchanged. legacy_episode_id keeps the link back
    // to the old row.
    auto adaptation = db::bound(
        conn,
        "INSERT INTO script_adaptations (chapter_id, source_chapter_id, source_start_offset, "
        "source_end_offset, "
        "source_chapters_json, source_hash, source_snapshot, outline_json, format, fidelity, "
        "status, "
        "legacy_episode_id) SELECT ?1, source_chapter_id, source_start_offset, source_end_offset, "
        "source_chapters_json, source_hash, source_snapshot, outline_json, format, fidelity, "
        "CASE status WHEN 'generating' THEN 'partial' ELSE status END, id FROM script_episodes "
        "WHERE id = ?2");
    if (!adaptation) return std::unexpected(adaptation.error());
    if (auto r = adaptation->bind(1, chapter_id).bind(2, e.id).run(); !r)
      return std::unexpected(r.error());
    if (auto r = mentions::reindex_chapter_mentions(conn, matcher, chapter_id, script.text); !r)
      return r;
  }
  // Runs after the loop because it looks at the finished conversion. It has two ways to fail: the
  // check itself returns an error, which is passed on, or it completes with false, which becomes
  // the integrity error of version 30.
  auto ok = legacy::check_legacy_script_conversion(conn);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return std::unexpected(AppError::migration_integrity(30));
  return {};
}

// Normalizes the chapters of script drafts, soft-deleted ones included. A chapter whose text and
// lines come out of the rebuild unchanged is not written. For the others the row is updated first,
// then the mentions, and last the foreshadow anchors if the text itself moved.
StepResult data_step_32(db::Connection& conn) {
  struct Row {
    std::int64_t id;
    std::string content;
    // Empty when the column is NULL, which differs from a stored empty list: a NULL row is written
    // below even if the rebuild leaves its text alone.
    std::optional<std::string> lines;
  };
  auto rows =
      db::query_all(conn,
                    "SELECT c.id, c.content, c.script_lines FROM chapters c "
                    "JOIN drafts d ON d.id = c.draft_id WHERE d.kind = 'script' ORDER BY c.id",
                    [](const db::Statement& row) {
                      return Row{row.int64(0), row.text(1), row.optional_text(2)};
                    });
  if (!rows) return std::unexpected(rows.error());
  auto entities = mentions::load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  const auto matcher = mentions::build_mention_matcher(*entities);
  for (const auto& row : *rows) {
    // Stays empty for a NULL column, so the rebuild then works from the content alone. Stored
    // lines that cannot be parsed stop the step instead of being treated as missing.
    std::vector<script::ScriptLine> stored;
    if (row.lines) {
      auto parsed = script::parse_script_lines(*row.lines);
      if (!parsed) return std::unexpected(AppError::migration_integrity(32));
      stored = std::move(*parsed);
    }
    auto rebuilt = script::rebuild_script_lines(row.content, stored);
    // Three conditions must hold to skip: same text, lines already stored, and equal lines.
    // Without the middle one, a chapter with NULL lines and an empty rebuilt list would compare
    // equal and keep its NULL.
    if (rebuilt.text == row.content && row.lines &&
        script::script_lines_equal(stored, rebuilt.lines))
      continue;
    auto lines = script::script_lines_json(rebuilt.lines);
    if (!lines) return std::unexpected(lines.error());
    if (auto r = db::execute(
            conn,
            "UPDATE chapters SET content = ?2, script_lines = ?3, word_count = ?4 WHERE id = ?1",
            row.id, rebuilt.text, *lines, text::count_visible_chars(rebuilt.text));
        !r)
      return std::unexpected(r.error());
    if (auto r = mentions::reindex_chapter_mentions(conn, matcher, row.id, rebuilt.text); !r)
      return r;
    // Anchors refer to offsets in the text, so a change confined to the lines leaves them valid.
    // When the text differs, the old text, the new text and the rebuild's offset map are handed
    // over together, and the callback takes an offset through that map.
    if (rebuilt.text != row.content) {
      const auto& map = rebuilt.map;
      auto carried = foreshadow::carry_chapter_anchors(
          conn, row.id, row.content, rebuilt.text,
          [&](std::size_t offset) { return script::map_through_rebuild(map, offset); });
      if (!carried) return carried;
    }
  }
  return {};
}

// Gives adapted episodes a title made from their position in the draft. Just two kinds of title
// are replaced, those of the form built from the source chapters and those that begin with a
// chapter ordinal; other titles are left as they are.
StepResult data_step_43(db::Connection& conn) {
  struct Row {
    std::int64_t id;
    std::string title;
    std::int64_t ordinal;
    std::optional<std::string> first_part;
    std::optional<std::int64_t> parts;
  };
  // The ordinal is 1 plus the number of live chapters before this one in its draft, with chapters
  // outside a volume sorted last. For A, a deleted B and C, it gives A 1, B 2 and C 2, so a
  // deleted chapter takes no number away from its successors. Numbering happens inside the CTE,
  // before the join with script_adaptations, so chapters without an adaptation still count. The
  // LEFT JOIN keeps episodes without a source row, whose last two columns are then NULL.
  auto rows = db::query_all(
      conn,
      "WITH ordered AS (\n"
      "  SELECT c.id, c.title, c.draft_id,\n"
      "         1 + COUNT(*) FILTER (WHERE c.deleted_at IS NULL) OVER (PARTITION BY "
      "c.draft_id\n"
      "             ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id\n"
      "             ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS ordinal\n"
      "  FROM chapters c JOIN drafts d ON d.id = c.draft_id LEFT JOIN volumes v ON v.id = "
      "c.volume_id\n"
      "  WHERE d.kind = 'script')\n"
      "SELECT o.id, o.title, o.ordinal, json_extract(s.source_parts,'$[0].title'),\n"
      "       json_array_length(s.source_parts)\n"
      "FROM ordered o JOIN script_adaptations a ON a.chapter_id = o.id\n"
      "LEFT JOIN script_sources s ON s.chapter_id = o.id ORDER BY o.id",
      [](const db::Statement& row) {
        return Row{row.int64(0), row.text(1), row.int64(2), row.optional_text(3),
                   row.optional_int64(4)};
      });
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    std::string base;
    // Compares the whole title, so an edited one does not match. With a first part titled 雨夜 and 3
    // parts, the title must be exactly "雨夜 等 3 章", and the base becomes 雨夜.
    if (row.first_part && row.parts &&
        row.title == *row.first_part + " 等 " + std::to_string(*row.parts) + " 章") {
      base = *row.first_part;
    } else if (script::strip_ordinal_prefix(row.title, "章")) {
      // The stripped result serves just as the test; the base keeps the whole title, prefix
      // included, and episode_number_of_title receives it that way.
      base = row.title;
    } else {
      continue;
    }
    // The cast cannot lose a value, since the query's ordinal is 1 plus a count and so at least 1.
    const auto title =
        script::episode_number_of_title(static_cast<std::uint64_t>(row.ordinal), base);
    if (auto r = legacy::retitle_episode_chapters(conn, row.id, title); !r) return r;
  }
  return {};
}

// The rebuild changes script lines, and the undo record holds hashes and a signature to compare
// with the stored state. The step therefore notes which entries agree before the rebuild and
// renews just those afterwards. Entries that already disagreed keep their old values, so that a
// real change made since the conversion is not hidden.
StepResult data_step_44(db::Connection& conn) {
  auto loaded = script::load_conversion_undo(conn);
  if (!loaded) return std::unexpected(loaded.error());
  // Without an undo record there is nothing to keep in step, and the rebuild is the whole job. The
  // outer result is the load's success, the inner optional whether a record exists.
  if (!*loaded) return legacy::rebuild_legacy_script_lines(conn);
  script::ConversionUndo record = std::move(**loaded);
  bool matched = false;
  if (record.signature) {
    // The record may hold a signature in either form, so both are tried, the legacy one first. A
    // signature that cannot be computed counts as no match here and does not fail the step.
    for (const bool legacy_form : {true, false}) {
      auto signature = script::setting_tables_signature(conn, legacy_form);
      if (signature && *signature == *record.signature) {
        matched = true;
        break;
      }
    }
  }
  // Holds the ids of episodes whose current hash equals the recorded one. If the record lists
  // episodes 4 and 7 and 7 was edited since, kept is just 4. An episode that cannot be loaded is
  // left out in the same way.
  std::vector<std::int64_t> kept;
  for (const auto& e : record.episodes) {
    const auto episode = script::load_script_episode(conn, e.id);
    if (episode && episode->hash == e.hash) kept.push_back(e.id);
  }
  // Must stay between the comparisons above and the renewals below. Run earlier, it could make
  // untouched episodes look edited; run later, the record would be saved with values from before
  // the rebuild.
  if (auto r = legacy::rebuild_legacy_script_lines(conn); !r) return r;
  // A matching signature is replaced by one in the current form, even if it matched in the legacy
  // form. Here a failed computation does end the step, because the old value would otherwise be
  // saved as if it had been renewed.
  if (matched) {
    auto signature = script::setting_tables_signature(conn, false);
    if (!signature) return std::unexpected(signature.error());
    record.signature = *signature;
  }
  // Loops over the copied ids rather than record.episodes, since the record itself is handed to
  // the call for updating.
  for (const auto id : kept) {
    if (auto r = script::note_episode_in_undo(record, conn, id); !r) return r;
  }
  return script::save_conversion_undo(record, conn);
}

}  // namespace quillstead::work::schema
