// The scan report's rows: scenes and candidate clues that outlive a single
// scan, so that a rescan finds the same rows again and the author's ticks and
// reviewed marks stay attached to them. Everything here runs inside the
// caller's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/anchors.h"
#include "foreshadow/passages.h"

namespace quillstead::foreshadow::scan {

// A quoted passage of a scene or clue row: chapter, title, quote, UTF-16 span,
// the source hash of the text the span refers to, and whether the quote was
// unique there.
using ScanPassage = AnchorPassage;

ScanPassage scan_passage_of(const CheckedPassage& passage);
LocatedQuote located_quote_of(const ScanPassage& passage);

// The seven passage columns of scene and clue rows, in reading order.
inline constexpr std::string_view kPassageColumns =
    "chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote";

// The reason stored and shown for a passage the author named.
inline constexpr std::string_view kManualReason = "作者指出的前文原句";

// Whether every offset fits the signed 64-bit columns; kOffsetOutOfRange
// otherwise.
std::expected<void, AppError> check_storable(std::uint64_t start, std::uint64_t end,
                                             std::optional<std::uint64_t> position = std::nullopt);

// The stored clue of `scene_id` that stands for the passage: an existing row
// is brought up to date and keeps its id (and so its choice and reviewed
// rows); without a position a row found is answered as it is. A scan storing
// its report passes the candidate's position; an author-added passage passes
// none.
std::expected<std::int64_t, AppError> store_report_clue(db::Connection& conn, std::int64_t scene_id,
                                                        const ScanPassage& passage,
                                                        std::string_view kind,
                                                        std::string_view reason,
                                                        std::optional<std::uint64_t> position);

// The one clue of the scene on the passage's chapter text whose passage is
// the same_passage as the given one; none for no match or for two. With a
// position only clues outside the current report are looked at.
std::expected<std::optional<std::int64_t>, AppError> find_clue_by_passage(
    db::Connection& conn, std::int64_t scene_id, const ScanPassage& passage, bool position_given);

// The statements a scan runs when it stores a new report.
inline constexpr std::string_view kResetReportSql =
    "UPDATE foreshadow_scenes SET position = NULL WHERE position IS NOT NULL;\n"
    "UPDATE foreshadow_clues SET position = NULL WHERE position IS NOT NULL;";
inline constexpr std::string_view kSceneLookupSql =
    "SELECT id FROM foreshadow_scenes WHERE chapter_id = ?1 AND quote = ?2\n"
    "AND ((source_hash = ?3 AND start_offset = ?4) OR (unique_quote AND ?5))\n"
    "ORDER BY (source_hash = ?3 AND start_offset = ?4) DESC, id DESC LIMIT 1";
inline constexpr std::string_view kSceneUpsertSql =
    "INSERT INTO foreshadow_scenes\n"
    "(id, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash,\n"
    "unique_quote, kind, title, suggestion, position)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT(id) DO UPDATE SET chapter_title = excluded.chapter_title, quote = "
    "excluded.quote,\n"
    "start_offset = excluded.start_offset, end_offset = excluded.end_offset,\n"
    "source_hash = excluded.source_hash, unique_quote = excluded.unique_quote,\n"
    "kind = excluded.kind, title = excluded.title, suggestion = excluded.suggestion,\n"
    "position = COALESCE(foreshadow_scenes.position, excluded.position)\n"
    "RETURNING id";
inline constexpr std::string_view kSceneRepositionSql =
    "UPDATE foreshadow_scenes SET chapter_title = ?1, start_offset = ?2,\n"
    "end_offset = ?3, source_hash = ?4, unique_quote = ?5, position = ?6 WHERE id = ?7";
inline constexpr std::string_view kPruneReportSql =
    "DELETE FROM foreshadow_clues\n"
    "WHERE position IS NULL\n"
    "AND id NOT IN (SELECT clue_id FROM foreshadow_clue_choices)\n"
    "AND id NOT IN (SELECT clue_id FROM foreshadow_reviewed_clues);\n"
    "DELETE FROM foreshadow_scenes\n"
    "WHERE position IS NULL AND id NOT IN (SELECT scene_id FROM foreshadow_reviewed_scenes)\n"
    "AND NOT EXISTS\n"
    "(SELECT 1 FROM foreshadow_clues WHERE scene_id = foreshadow_scenes.id);";
inline constexpr std::string_view kReportRowUpsertSql =
    "INSERT INTO foreshadow_report(id, chapter_ids, fingerprint, revision) VALUES (1, ?1, ?2, 1)\n"
    "ON CONFLICT(id) DO UPDATE SET chapter_ids = excluded.chapter_ids,\n"
    "fingerprint = excluded.fingerprint, revision = foreshadow_report.revision + 1";

// The scene row for a passage of the new report. `found` is the id a lookup
// gave, or none for a new row; a scene that already has a position keeps it.
struct SceneRecord {
  ScanPassage passage;
  std::string kind;
  std::string title;
  std::string suggestion;
};
std::expected<std::int64_t, AppError> store_report_scene(db::Connection& conn,
                                                         std::optional<std::int64_t> found,
                                                         const SceneRecord& scene,
                                                         std::uint64_t position);

// The exact scene lookup: the newest row on the same span of the same text,
// else one whose quote was unique on both sides.
std::expected<std::optional<std::int64_t>, AppError> find_report_scene(db::Connection& conn,
                                                                       const ScanPassage& passage);

// The report row, first revision 1 and one more for every later report.
std::expected<void, AppError> store_report_row(db::Connection& conn, std::string_view chapter_ids,
                                               std::string_view fingerprint);

}  // namespace quillstead::foreshadow::scan
