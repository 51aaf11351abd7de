// Reading the stored scan report as it stands against the current text:
// whether the scanned chapters are unchanged, where each quoted passage is
// now, which scenes already belong to a registry reveal, and which clues are
// still waiting for a decision. Also the guards every action on the report
// passes first.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"
#include "foreshadow/scan/report_store.h"
#include "work/open_book.h"

namespace quillstead::ai::foreshadow {

using quillstead::foreshadow::AnchorPassage;
using quillstead::foreshadow::AnchorRow;
using quillstead::foreshadow::ChapterCache;
using quillstead::foreshadow::ChapterPositions;
using quillstead::foreshadow::ChapterText;
using quillstead::foreshadow::scan::ScanPassage;

inline constexpr std::string_view kReportRevised = "扫描报告已更新，请重新查看";
inline constexpr std::string_view kReportNotRead = "请重新查看这本书的伏笔扫描报告";
inline constexpr std::string_view kReportGone = "伏笔扫描报告已更新，请重新查看后再操作";
inline constexpr std::string_view kReportStale = "这份报告对应的章节已变化，请重新扫描后再操作";
inline constexpr std::string_view kReportRangeUnreadable = "无法读取这份伏笔扫描报告的章节范围";

struct ReportClue {
  std::int64_t stored_id = 0;
  std::string kind;  // "direct", "possible" or "manual"
  std::string reason;
  ScanPassage passage;
  bool selected = true;
};

// A scene row of the current report, its passage as stored.
struct StoredScene {
  std::int64_t stored_id = 0;
  std::string kind;
  std::string title;
  std::string suggestion;
  ScanPassage passage;
};

struct ReportScene : StoredScene {
  std::optional<std::int64_t> reveal;
  std::vector<ReportClue> clues;  // the listed ones, in report order
};

struct ScanReport {
  std::vector<std::int64_t> chapter_ids;
  std::vector<ReportScene> scenes;  // the pending ones
  std::uint64_t reviewed_count = 0;
  std::int64_t revision = 0;
  bool stale = false;
};

struct ReportRow {
  std::vector<std::int64_t> chapter_ids;
  std::string fingerprint;
  std::int64_t revision = 0;
};

// The registry's view of a scene: its reveal, the clues still to decide with
// their stored passages, and whether the scene is settled (reviewed, or with
// a reveal).
struct SceneClues {
  std::optional<std::int64_t> reveal;
  std::vector<ReportClue> clues;
  bool settled = false;
  std::vector<ScanPassage> reveal_passages;  // of the clues linked to the reveal
};

// BookChanged while the book is stopping; kReportRevised when the page has
// not read the report's current revision.
std::expected<void, AppError> check_report_revision(const work::OpenBook& book,
                                                    db::Connection& conn);

// The stored id behind a public scene or clue id; kReportNotRead when the
// report view never handed it out.
std::expected<std::int64_t, AppError> resolve_report_scene(const work::OpenBook& book,
                                                           std::int64_t public_id);
std::expected<std::int64_t, AppError> resolve_report_clue(const work::OpenBook& book,
                                                          std::int64_t public_id);

std::expected<std::optional<ReportRow>, AppError> read_report_row(db::Connection& conn);

// The report's chapters when they are still the run that was scanned, none
// when the report is stale.
std::expected<std::optional<std::vector<ChapterText>>, AppError> load_fresh_report_chapters(
    const ReportRow& row, const ChapterPositions& positions, db::Connection& conn);

std::expected<std::optional<ScanReport>, AppError> load_scan_report(db::Connection& conn);

// "id, kind, title, suggestion", then the seven passage columns.
std::expected<StoredScene, AppError> read_report_scene_row(const db::Statement& row);

std::expected<SceneClues, AppError> load_scene_clues(db::Connection& conn,
                                                     const StoredScene& scene);

// The passage in the current text of its live chapter, with the chapter's
// current title and hash; none when the chapter is not live or the passage
// is not found.
std::expected<std::optional<ScanPassage>, AppError> relocate_report_passage(
    ChapterCache& cache, const ScanPassage& passage);

// A scene of the current report with its passage located, and the chapter
// cache it was located with.
struct LoadedReportScene {
  StoredScene scene;
  ChapterCache cache;
};
std::expected<LoadedReportScene, AppError> load_report_scene(db::Connection& conn,
                                                             ChapterPositions positions,
                                                             std::int64_t stored_id);

// The passage an anchor stands for now: its stored position when that span
// is not empty (never unique), none when the passage was cut out, else the
// registered passage.
std::optional<ScanPassage> current_anchor_passage(const AnchorRow& anchor);

// Every passage of every clue group linked to the reveal.
std::expected<std::vector<ScanPassage>, AppError> load_reveal_clue_passages(db::Connection& conn,
                                                                            std::int64_t reveal_id);

struct RevealCandidate {
  std::int64_t id = 0;
  std::string title;
  std::string kind;
};
// The first candidate with the scene's trimmed title and a matching kind
// ("reveal" and "payoff" match each other).
const RevealCandidate* find_reveal_by_title(std::span<const RevealCandidate> candidates,
                                            const StoredScene& scene);

}  // namespace quillstead::ai::foreshadow
