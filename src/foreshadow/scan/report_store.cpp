/*
 * Finds, inserts and refreshes the scene and clue rows of a scan report so that a passage seen
 * again keeps its row id. A clue is looked up twice, first in SQL by exact quote, then in C++ by
 * same_passage for quotes that differ at the edges; the id found, or none, goes into an upsert
 * that handles both outcomes. Scenes split this in two, with find_report_scene supplying the id
 * that store_report_scene takes. Offsets are range-checked before they are written, because SQLite
 * integers are signed.
 */
#include "foreshadow/scan/report_store.h"

#include <limits>

#include "foreshadow/registry_base.h"
#include "foreshadow/scan/passage_match.h"

namespace quillstead::foreshadow::scan {

namespace {

constexpr auto kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::int64_t stored(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// A row on the same span and text sorts before one matched only by its unique quote, and the
// newest id breaks ties: exact row 5 is preferred to unique-only row 9.
constexpr std::string_view kClueLookupSql =
    "SELECT id FROM foreshadow_clues WHERE scene_id = ?1 AND chapter_id = ?2 AND quote = ?3\n"
    "AND ((source_hash = ?4 AND start_offset = ?5) OR (unique_quote AND ?6))\n"
    "ORDER BY (source_hash = ?4 AND start_offset = ?5) DESC, id DESC LIMIT 1";

// ?4 switches the position filter off: 1 admits every row of that scene, chapter and hash, 0 only
// those with no position. The id is column 0, so the passage columns begin at 1.
const std::string& clue_by_passage_sql() {
  static const std::string sql = std::string("SELECT id, ") + std::string(kPassageColumns) +
                                 " FROM foreshadow_clues\n"
                                 "WHERE scene_id = ?1 AND chapter_id = ?2 AND source_hash = ?3\n"
                                 "AND (position IS NULL OR ?4)";
  return sql;
}

// A null ?1 inserts a new row, an id already stored updates that row. COALESCE lets a new position
// win and keeps the old one when none is given; kSceneUpsertSql puts the two the other way round.
constexpr std::string_view kClueUpsertSql =
    "INSERT INTO foreshadow_clues\n"
    "(id, scene_id, chapter_id, chapter_title, quote, start_offset, end_offset,\n"
    "source_hash, unique_quote, kind, reason, position)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT(id) DO UPDATE SET chapter_title = excluded.chapter_title, quote = "
    "excluded.quote,\n"
    "start_offset = excluded.start_offset, end_offset = excluded.end_offset,\n"
    "source_hash = excluded.source_hash, unique_quote = excluded.unique_quote,\n"
    "kind = excluded.kind, reason = excluded.reason,\n"
    "position = COALESCE(excluded.position, foreshadow_clues.position)\n"
    "RETURNING id";

std::optional<std::int64_t> stored_position(std::optional<std::uint64_t> position) {
  if (!position) return std::nullopt;
  return stored(*position);
}

}  // namespace

ScanPassage scan_passage_of(const CheckedPassage& passage) {
  return ScanPassage{passage.chapter_id, passage.chapter_title, passage.quote, passage.start_offset,
                     passage.end_offset, passage.source_hash,   passage.unique};
}

// Values are matched by place, and LocatedQuote takes title and quote ahead of the chapter id,
// unlike ScanPassage.
LocatedQuote located_quote_of(const ScanPassage& passage) {
  return LocatedQuote{passage.chapter_title, passage.quote, passage.chapter_id,
                      passage.start_offset, passage.end_offset};
}

std::expected<void, AppError> check_storable(std::uint64_t start, std::uint64_t end,
                                             std::optional<std::uint64_t> position) {
  if (start > kMaxStored || end > kMaxStored || (position && *position > kMaxStored))
    return std::unexpected(text_error(kOffsetOutOfRange));
  return {};
}

std::expected<std::optional<std::int64_t>, AppError> find_clue_by_passage(
    db::Connection& conn, std::int64_t scene_id, const ScanPassage& passage, bool position_given) {
  auto st = db::bound(conn, clue_by_passage_sql(), scene_id, passage.chapter_id,
                      passage.source_hash, position_given ? 0 : 1);
  if (!st) return std::unexpected(std::move(st.error()));
  std::optional<std::int64_t> found;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto candidate = read_anchor_position_columns(*st, 1);
    if (!candidate) return std::unexpected(std::move(candidate.error()));
    if (!same_passage(*candidate, passage)) continue;
    // A second match makes the choice ambiguous, so none is answered and store_report_clue goes on
    // to insert a new row rather than overwrite one of the two.
    if (found) return std::optional<std::int64_t>{};
    found = st->int64(0);
  }
  return found;
}

std::expected<std::int64_t, AppError> store_report_clue(db::Connection& conn, std::int64_t scene_id,
                                                        const ScanPassage& passage,
                                                        std::string_view kind,
                                                        std::string_view reason,
                                                        std::optional<std::uint64_t> position) {
  // This has to come first, since the lookup below already casts the start to signed.
  if (auto fits = check_storable(passage.start_offset, passage.end_offset, position); !fits)
    return std::unexpected(std::move(fits.error()));
  auto found = db::query_value<std::int64_t>(
      conn, kClueLookupSql, scene_id, passage.chapter_id, passage.quote, passage.source_hash,
      stored(passage.start_offset), passage.unique_quote ? 1 : 0);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) {
    auto by_passage = find_clue_by_passage(conn, scene_id, passage, position.has_value());
    if (!by_passage) return std::unexpected(std::move(by_passage.error()));
    *found = *by_passage;
  }
  // Past this point a found row is refreshed only when a position was given; an author's passage
  // leaves the stored kind and reason as they are.
  if (*found && !position) return **found;
  auto id = db::query_value<std::int64_t>(
      conn, kClueUpsertSql, *found, scene_id, passage.chapter_id, passage.chapter_title,
      passage.quote, stored(passage.start_offset), stored(passage.end_offset), passage.source_hash,
      passage.unique_quote ? 1 : 0, kind, reason, stored_position(position));
  if (!id) return std::unexpected(std::move(id.error()));
  if (!*id) return std::unexpected(text_error(kOffsetOutOfRange));
  return **id;
}

std::expected<std::optional<std::int64_t>, AppError> find_report_scene(db::Connection& conn,
                                                                       const ScanPassage& passage) {
  return db::query_value<std::int64_t>(conn, kSceneLookupSql, passage.chapter_id, passage.quote,
                                       passage.source_hash, stored(passage.start_offset),
                                       passage.unique_quote ? 1 : 0);
}

std::expected<std::int64_t, AppError> store_report_scene(db::Connection& conn,
                                                         std::optional<std::int64_t> found,
                                                         const SceneRecord& scene,
                                                         std::uint64_t position) {
  const ScanPassage& p = scene.passage;
  if (auto fits = check_storable(p.start_offset, p.end_offset, position); !fits)
    return std::unexpected(std::move(fits.error()));
  // A scene reached twice in one report keeps its first place: stored at 2 and then again at 5, it
  // stays at 2. This relies on kResetReportSql having cleared the previous report's positions
  // beforehand.
  auto id = db::query_value<std::int64_t>(
      conn, kSceneUpsertSql, found, p.chapter_id, p.chapter_title, p.quote, stored(p.start_offset),
      stored(p.end_offset), p.source_hash, p.unique_quote ? 1 : 0, scene.kind, scene.title,
      scene.suggestion, stored(position));
  if (!id) return std::unexpected(std::move(id.error()));
  if (!*id) return std::unexpected(text_error(kOffsetOutOfRange));
  return **id;
}

std::expected<void, AppError> store_report_row(db::Connection& conn, std::string_view chapter_ids,
                                               std::string_view fingerprint) {
  return db::execute(conn, kReportRowUpsertSql, chapter_ids, fingerprint);
}

}  // namespace quillstead::foreshadow::scan
