/*
 * Reads the stored scan report back and fits it to the book as it is now. The report row gives the
 * chapter list and a fingerprint; if the chapters still match it, their texts fill a cache in
 * which stored passages are found again, and otherwise the report is stale and its own chapters'
 * passages are shown as stored. Each scene is paired with a registered reveal where one clearly
 * fits, and clues already reviewed or linked to that reveal are left out. Loading the whole report
 * tolerates staleness, while loading one scene refuses it. Errors travel as unexpected values,
 * apart from empty optionals that mean nothing was found.
 */
#include "foreshadow_scan/report/report_reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "foreshadow/registry_base.h"
#include "foreshadow/scan/passage_match.h"
#include "foreshadow_scan/source/picked_chapters.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {

using namespace quillstead::foreshadow;
using namespace quillstead::foreshadow::scan;

namespace {

// json_each turns the bound array of chapter ids into rows whose key is the array index, so scenes
// come out in the order the chapters were chosen and then by place in the chapter.
// read_report_scene_row relies on the four leading columns.
const std::string& scene_rows_sql() {
  static const std::string sql =
      std::string("SELECT id, kind, title, suggestion, ") + std::string(kPassageColumns) +
      "\n  FROM foreshadow_scenes"
      "\n  JOIN (SELECT value AS chosen_id, CAST(key AS INTEGER) AS chosen_order FROM "
      "json_each(?1))"
      "\n  ON chosen_id = chapter_id"
      "\n  WHERE position IS NOT NULL ORDER BY chosen_order, start_offset, position, id";
  return sql;
}

// Must keep the same column order as scene_rows_sql, because both are read by
// read_report_scene_row.
const std::string& one_scene_sql() {
  static const std::string sql =
      std::string("SELECT id, kind, title, suggestion, ") + std::string(kPassageColumns) +
      "\n  FROM foreshadow_scenes WHERE id = ?1 AND position IS NOT NULL";
  return sql;
}

// Three reveal columns stand before the anchor's, which is why the anchor is read from column 3.
// The rows have no set order; the choice among candidates asks for a unique match and so does not
// depend on one.
const std::string& scene_reveals_sql() {
  static const std::string sql = std::string("SELECT r.id, r.title, r.kind, ") +
                                 std::string(kAnchorRowColumns) + std::string(kAnchorRowsFrom) +
                                 " JOIN foreshadow_registry_reveals r ON a.id = r.anchor_id"
                                 " WHERE a.chapter_ref = ?1";
  return sql;
}

// Goes from the reveal through its links to the clues, and from each clue to its source anchors;
// anchors without a chapter are left out.
const std::string& reveal_clue_passages_sql() {
  static const std::string sql = std::string("SELECT ") + std::string(kAnchorRowColumns) +
                                 std::string(kAnchorRowsFrom) +
                                 " JOIN foreshadow_registry_clue_sources k ON k.anchor_id = a.id"
                                 " JOIN foreshadow_registry_links l ON l.clue_id = k.clue_id"
                                 " WHERE l.reveal_id = ?1 AND a.chapter_ref IS NOT NULL";
  return sql;
}

// selected is passed on without a default so that the reader can tell no choice from a choice of
// 0. A clue without a position is still listed when it has a recorded choice or was added by hand,
// and sorts after the placed ones.
const std::string& scene_clue_rows_sql() {
  static const std::string sql =
      std::string(
          "SELECT id, kind, reason, choices.selected, COALESCE(choices.manual, 0),"
          " COALESCE(decision.reviewed, 0), ") +
      std::string(kPassageColumns) +
      "\n  FROM foreshadow_clues"
      "\n  LEFT JOIN foreshadow_clue_choices choices ON choices.clue_id = foreshadow_clues.id"
      "\n  LEFT JOIN foreshadow_reviewed_clues decision ON decision.clue_id = foreshadow_clues.id"
      "\n  WHERE scene_id = ?1 AND (position IS NOT NULL OR choices.selected IS NOT NULL OR "
      "choices.manual = 1)"
      "\n  ORDER BY position IS NULL, position, id";
  return sql;
}

struct ClueRow {
  ReportClue clue;
  bool reviewed = false;
};

// Depends on the column order of scene_clue_rows_sql: six clue columns, then the passage from
// column 6.
std::expected<ClueRow, AppError> read_scene_clue_row(const db::Statement& row) {
  ClueRow out;
  out.clue.stored_id = row.int64(0);
  const bool manual = row.int64(4) != 0;
  // A clue added by hand shows the fixed kind and reason in place of whatever its row holds.
  if (manual) {
    out.clue.kind = "manual";
    out.clue.reason = std::string(kManualReason);
  } else {
    out.clue.kind = row.text(1);
    out.clue.reason = row.text(2);
  }
  // A clue without a recorded choice counts as selected: null and 1 give true, only 0 gives false.
  out.clue.selected = row.is_null(3) || row.int64(3) != 0;
  out.reviewed = row.int64(5) != 0;
  auto passage = read_anchor_position_columns(row, 6);
  if (!passage) return std::unexpected(std::move(passage.error()));
  out.clue.passage = std::move(*passage);
  return out;
}

// "reveal" and "payoff" stand for each other here; other kinds, such as "twist", match only
// themselves.
bool kinds_match(std::string_view reveal_kind, std::string_view scene_kind) {
  auto revealish = [](std::string_view k) { return k == "reveal" || k == "payoff"; };
  return reveal_kind == scene_kind || (revealish(reveal_kind) && revealish(scene_kind));
}

std::expected<std::vector<std::int64_t>, AppError> parse_chapter_ids(const std::string& text) {
  // With exceptions switched off, bad text comes back as a discarded value, which is tested next.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array())
    return std::unexpected(text_error(kReportRangeUnreadable));
  std::vector<std::int64_t> ids;
  ids.reserve(parsed.size());
  for (const auto& v : parsed) {
    if (!v.is_number_integer()) return std::unexpected(text_error(kReportRangeUnreadable));
    // A number above 9223372036854775807 is held as unsigned and would turn negative in the signed
    // read below, so it is refused.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::unexpected(text_error(kReportRangeUnreadable));
    ids.push_back(v.get<std::int64_t>());
  }
  return ids;
}

// A listed clue of a scene whose passage is `scene_passage`; none when it is
// dropped.
std::expected<std::optional<ScanPassage>, AppError> listed_clue_passage(
    ChapterCache& cache, const ScanPassage& clue, const ScanPassage& scene_passage, bool stale,
    const std::unordered_set<std::int64_t>& report_chapters) {
  // In a stale report the scene passages are left as stored, so clues from the report's own
  // chapters are left so too, with neither a new search nor an order check. Clues from other
  // chapters still go through both.
  if (stale && report_chapters.contains(clue.chapter_id)) return std::optional(clue);
  auto located = relocate_report_passage(cache, clue);
  // Passes on a read error as well as a passage that was not found; the caller tells them apart.
  if (!located || !*located) return located;
  if (!is_at_or_after(cache.positions, (*located)->chapter_id, (*located)->end_offset,
                      scene_passage.chapter_id, scene_passage.start_offset))
    return std::optional<ScanPassage>{};
  return located;
}

}  // namespace

// Compares the revision the open view was read at with the stored one. A view that holds no
// revision and a report row that is gone are answered like a changed revision.
std::expected<void, AppError> check_report_revision(const work::OpenBook& book,
                                                    db::Connection& conn) {
  if (book.session.closing) return std::unexpected(AppError::book_changed());
  if (!book.report_view.revision) return std::unexpected(text_error(kReportRevised));
  auto revision =
      db::query_value<std::int64_t>(conn, "SELECT revision FROM foreshadow_report WHERE id = 1");
  if (!revision) return std::unexpected(std::move(revision.error()));
  if (!*revision || **revision != *book.report_view.revision)
    return std::unexpected(text_error(kReportRevised));
  return {};
}

// Scene ids handed out with the view are not the stored ids; only those in the view's map can be
// resolved, and others get the "not read" error.
std::expected<std::int64_t, AppError> resolve_report_scene(const work::OpenBook& book,
                                                           std::int64_t public_id) {
  const auto& map = book.report_view.scenes.to_stored;
  auto it = map.find(public_id);
  if (it == map.end()) return std::unexpected(text_error(kReportNotRead));
  return it->second;
}

// Clues have a map of their own, so a scene's public id must not be passed here: the same number
// may stand for a different thing.
std::expected<std::int64_t, AppError> resolve_report_clue(const work::OpenBook& book,
                                                          std::int64_t public_id) {
  const auto& map = book.report_view.clues.to_stored;
  auto it = map.find(public_id);
  if (it == map.end()) return std::unexpected(text_error(kReportNotRead));
  return it->second;
}

std::expected<std::optional<ReportRow>, AppError> read_report_row(db::Connection& conn) {
  struct Raw {
    std::string ids;
    std::string fingerprint;
    std::int64_t revision = 0;
  };
  auto raw = db::query_one(
      conn, "SELECT chapter_ids, fingerprint, revision FROM foreshadow_report WHERE id = 1",
      [](const db::Statement& row) {
        return Raw{row.text(0), row.text(1), row.int64(2)};
      });
  if (!raw) return std::unexpected(std::move(raw.error()));
  // No row means there is no report, which is an empty result and not an error; a row whose
  // chapter list cannot be read is an error.
  if (!*raw) return std::optional<ReportRow>{};
  auto ids = parse_chapter_ids((*raw)->ids);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return std::optional(
      ReportRow{std::move(*ids), std::move((*raw)->fingerprint), (*raw)->revision});
}

// Gives the chapter texts only if the chapters listed in the row still produce its fingerprint. An
// empty result means the report is stale; callers choose whether to go on.
std::expected<std::optional<std::vector<ChapterText>>, AppError> load_fresh_report_chapters(
    const ReportRow& row, const ChapterPositions& positions, db::Connection& conn) {
  auto run = load_picked_chapters(positions, conn, row.chapter_ids);
  if (!run) return std::unexpected(std::move(run.error()));
  if (!*run || (*run)->fingerprint != row.fingerprint)
    return std::optional<std::vector<ChapterText>>{};
  std::vector<ChapterText> chapters;
  chapters.reserve((*run)->chapters.size());
  // Titles and contents are moved out, so the loaded run must not be used after this loop.
  for (auto& c : (*run)->chapters)
    chapters.push_back(ChapterText{c.id, std::move(c.title), std::move(c.content)});
  return std::optional(std::move(chapters));
}

// Reads scene columns 0 to 3 and the passage from column 4, the layout shared by both scene
// queries.
std::expected<StoredScene, AppError> read_report_scene_row(const db::Statement& row) {
  StoredScene scene;
  scene.stored_id = row.int64(0);
  scene.kind = row.text(1);
  scene.title = row.text(2);
  scene.suggestion = row.text(3);
  auto passage = read_anchor_position_columns(row, 4);
  if (!passage) return std::unexpected(std::move(passage.error()));
  scene.passage = std::move(*passage);
  return scene;
}

// The anchor's current position takes the place of its stored passage; without one, the stored
// passage stands.
std::optional<ScanPassage> current_anchor_passage(const AnchorRow& anchor) {
  if (!anchor.position) return static_cast<const AnchorPassage&>(anchor);
  const AnchorPosition& p = *anchor.position;
  // A position of no length, say 40 to 40, covers no text, so the anchor has no current passage.
  if (p.start_offset == p.end_offset) return std::nullopt;
  return ScanPassage{anchor.chapter_id, anchor.chapter_title, p.quote, p.start_offset,
                     p.end_offset,      p.source_hash,        false};
}

// Gives the first candidate with the same title and a matching kind as a pointer into the span, so
// the candidates must outlive it. Only the scene's title is trimmed; the candidate's is compared
// as it is.
const RevealCandidate* find_reveal_by_title(std::span<const RevealCandidate> candidates,
                                            const StoredScene& scene) {
  const std::string_view title = text::trim_white(scene.title);
  for (const auto& c : candidates)
    if (c.title == title && kinds_match(c.kind, scene.kind)) return &c;
  return nullptr;
}

std::expected<std::vector<ScanPassage>, AppError> load_reveal_clue_passages(
    db::Connection& conn, std::int64_t reveal_id) {
  auto rows = load_anchor_rows(conn, reveal_clue_passages_sql(), reveal_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<ScanPassage> out;
  for (const auto& row : *rows)
    if (auto p = current_anchor_passage(row)) out.push_back(std::move(*p));
  return out;
}

// Decides which reveal a scene belongs to, then lists the clues still open. A review row has the
// last word: with a reveal id only that reveal is accepted, and without one no reveal is looked
// for. Only a scene with no review row goes on to the choice by passage and title.
std::expected<SceneClues, AppError> load_scene_clues(db::Connection& conn,
                                                     const StoredScene& scene) {
  auto reviewed = db::query_one(
      conn, "SELECT reveal_id FROM foreshadow_reviewed_scenes WHERE scene_id = ?1 AND reviewed = 1",
      [](const db::Statement& row) { return row.optional_int64(0); }, scene.stored_id);
  if (!reviewed) return std::unexpected(std::move(reviewed.error()));
  const bool has_row = reviewed->has_value();
  // A plain id and a flag: GCC 12 misreads an optional copied out of an optional.
  const bool has_reveal = has_row && (*reviewed)->has_value();
  const std::int64_t reviewed_reveal = has_reveal ? ***reviewed : 0;

  SceneClues out;
  out.settled = has_row;
  bool settled_reveal = false;
  std::vector<RevealCandidate> candidates;
  if (!has_row || has_reveal) {
    auto st = db::bound(conn, scene_reveals_sql(), scene.passage.chapter_id);
    if (!st) return std::unexpected(std::move(st.error()));
    while (true) {
      auto step = st->step();
      if (!step) return std::unexpected(std::move(step.error()));
      if (!*step) break;
      auto anchor = read_anchor_row(*st, 3);
      if (!anchor) return std::unexpected(std::move(anchor.error()));
      auto current = current_anchor_passage(*anchor);
      // Only reveals anchored at the scene's very passage are considered; sharing the chapter is
      // not enough.
      if (!current || !same_passage(*current, scene.passage)) continue;
      const std::int64_t id = st->int64(0);
      // The reviewed reveal is matched by id and ends the search. If it does not turn up at this
      // passage, the reveal stays empty and no other candidate replaces it, because a review row
      // exists.
      if (has_reveal && id == reviewed_reveal) {
        out.reveal = id;
        settled_reveal = true;
        break;
      }
      candidates.push_back(RevealCandidate{id, st->text(1), st->text(2)});
    }
  }
  if (!settled_reveal && !has_row) {
    // A single reveal at the passage is taken whatever its title says.
    if (candidates.size() == 1) {
      out.reveal = candidates.front().id;
    } else if (candidates.size() > 1) {
      const RevealCandidate* first = find_reveal_by_title(candidates, scene);
      if (first) {
        // Searches the candidates behind the first match for a second one. If the first is at
        // index 0 of 3, indexes 1 and 2 are searched; if it is the last, the span is empty. Two
        // matches leave the scene without a reveal, as neither can be preferred.
        const auto rest =
            std::span(candidates).subspan(static_cast<std::size_t>(first - candidates.data()) + 1);
        if (!find_reveal_by_title(rest, scene)) out.reveal = first->id;
      }
    }
  }
  if (out.reveal) {
    auto linked = load_reveal_clue_passages(conn, *out.reveal);
    if (!linked) return std::unexpected(std::move(linked.error()));
    out.reveal_passages = std::move(*linked);
  }

  auto rows = db::query_all(conn, scene_clue_rows_sql(), read_scene_clue_row, scene.stored_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& row : *rows) {
    if (row.reviewed) continue;
    // A clue whose passage is already linked to the reveal in the registry is not offered again.
    const bool linked = std::ranges::any_of(out.reveal_passages, [&](const ScanPassage& p) {
      return same_passage(row.clue.passage, p);
    });
    if (linked) continue;
    out.clues.push_back(std::move(row.clue));
  }
  // Settled means reviewed or matched to a reveal. load_scan_report uses it to tell a finished
  // scene from one that merely has no clues.
  out.settled = has_row || out.reveal.has_value();
  return out;
}

// Looks for the passage in the chapter's live text and returns it with the live title, hash and
// offsets, keeping only the unique-quote flag from the old one. A chapter that is gone and a quote
// that is not found both give an empty result.
std::expected<std::optional<ScanPassage>, AppError> relocate_report_passage(
    ChapterCache& cache, const ScanPassage& passage) {
  auto chapter = cached_live_chapter(cache, passage.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  if (!*chapter) return std::optional<ScanPassage>{};
  auto found = relocate_anchor(passage, (*chapter)->content, (*chapter)->source_hash);
  if (!found) return std::optional<ScanPassage>{};
  return std::optional(ScanPassage{passage.chapter_id, (*chapter)->title, found->quote,
                                   found->start_offset, found->end_offset, (*chapter)->source_hash,
                                   passage.unique_quote});
}

std::expected<std::optional<ScanReport>, AppError> load_scan_report(db::Connection& conn) {
  auto row = read_report_row(conn);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<ScanReport>{};
  auto positions = load_chapter_positions(conn, true);
  if (!positions) return std::unexpected(std::move(positions.error()));
  auto fresh = load_fresh_report_chapters(**row, *positions, conn);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  ScanReport report;
  report.chapter_ids = (*row)->chapter_ids;
  report.revision = (*row)->revision;
  report.stale = !fresh->has_value();
  // The positions are moved into the cache only now, after the freshness check has used them. A
  // stale report starts with no preloaded chapters.
  ChapterCache cache = new_chapter_cache(conn, std::move(*positions),
                                         *fresh ? std::move(**fresh) : std::vector<ChapterText>{});
  const std::unordered_set<std::int64_t> chosen(report.chapter_ids.begin(),
                                                report.chapter_ids.end());

  auto scenes = db::query_all(conn, scene_rows_sql(), read_report_scene_row,
                              chapter_ids_json(report.chapter_ids));
  if (!scenes) return std::unexpected(std::move(scenes.error()));
  for (auto& stored : *scenes) {
    // Must run before the row is moved from and before the scene is relocated, since reveals are
    // matched against the passage as stored.
    auto clues = load_scene_clues(conn, stored);
    if (!clues) return std::unexpected(std::move(clues.error()));
    ReportScene scene;
    static_cast<StoredScene&>(scene) = std::move(stored);
    if (!report.stale) {
      auto located = relocate_report_passage(cache, scene.passage);
      if (!located) return std::unexpected(std::move(located.error()));
      // A scene no longer found in fresh text is left out and does not add to the reviewed count
      // either.
      if (!*located) continue;
      scene.passage = std::move(**located);
    }
    scene.reveal = clues->reveal;
    // Comes after the scene's relocation, so clues are checked against the scene's present place.
    for (auto& clue : clues->clues) {
      auto listed = listed_clue_passage(cache, clue.passage, scene.passage, report.stale, chosen);
      if (!listed) return std::unexpected(std::move(listed.error()));
      if (!*listed) continue;
      clue.passage = std::move(**listed);
      scene.clues.push_back(std::move(clue));
    }
    // A scene without clues is still shown while unsettled; once settled it is only counted. Of
    // three scenes, one with clues, one empty and unsettled and one empty and settled, two are
    // listed and the count is 1.
    if (!scene.clues.empty() || !clues->settled)
      report.scenes.push_back(std::move(scene));
    else
      ++report.reviewed_count;
  }
  return std::optional(std::move(report));
}

// Loads one scene together with the chapter cache used to place it, so the caller can go on
// searching the same texts. Unlike the whole report, it needs fresh chapters and a passage that
// can still be found; otherwise it fails as stale.
std::expected<LoadedReportScene, AppError> load_report_scene(db::Connection& conn,
                                                             ChapterPositions positions,
                                                             std::int64_t stored_id) {
  auto row = read_report_row(conn);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(text_error(kReportGone));
  auto fresh = load_fresh_report_chapters(**row, positions, conn);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (!*fresh) return std::unexpected(text_error(kReportStale));
  auto scene = db::query_one(conn, one_scene_sql(), read_report_scene_row, stored_id);
  if (!scene) return std::unexpected(std::move(scene.error()));
  if (!*scene) return std::unexpected(text_error(kReportGone));
  // The cache takes over the positions and chapter texts here, so this must follow the freshness
  // check and precede the relocation, which reads from the cache.
  LoadedReportScene out{std::move(**scene),
                        new_chapter_cache(conn, std::move(positions), std::move(**fresh))};
  auto located = relocate_report_passage(out.cache, out.scene.passage);
  if (!located) return std::unexpected(std::move(located.error()));
  if (!*located) return std::unexpected(text_error(kReportStale));
  out.scene.passage = std::move(**located);
  return out;
}

}  // namespace quillstead::ai::foreshadow
