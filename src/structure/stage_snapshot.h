// A verbatim copy of a chapter's structure row (all but its chapter id and
// revision), the checks the stage commands share, and their common answer.
// Every stage command reports the row before and after its change, so the
// editor can undo and redo it by writing one back.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "structure/chapter_analysis.h"
#include "structure/stages.h"

namespace quillstead::ai::structure {

struct StageSnapshot {
  std::string source_text;
  std::optional<std::string> analysis_source;
  std::optional<std::string> primary_analysis_source;
  std::string stages_json;  // the column text, not parsed
  bool manual = false;
  std::int64_t ignore_generation = 0;
  std::int64_t primary_ignore_generation = 0;
  bool primary_retry = false;
  bool mood_retry = false;
  bool mood_backfill = false;
  bool mood_refresh_pending = false;
  friend bool operator==(const StageSnapshot&, const StageSnapshot&) = default;
};

// What a restore of "no structure" writes; it reads back as no snapshot.
StageSnapshot empty_stage_state();

nlohmann::ordered_json stage_snapshot_json(const StageSnapshot& snapshot);

// Members in any order, unknown ones ignored; null only for the two optional
// texts; integers whole and within 64 bits. The error names the problem.
std::expected<StageSnapshot, std::string> read_stage_snapshot(const nlohmann::json& value);

// The chapter's stored text, given that `text` is the same after newline
// normalisation. ChapterNotFound unless a live chapter of draft 1.
std::expected<std::string, AppError> check_stage_text(db::Connection& conn, std::int64_t chapter_id,
                                                      std::string_view text);

// None when the chapter has no row, or a row holding nothing worth keeping
// ('null' stages, no sources, no flags).
std::expected<std::optional<StageSnapshot>, AppError> load_stage_snapshot(db::Connection& conn,
                                                                          std::int64_t chapter_id);

struct StageEditResult {
  std::vector<ChapterStage> stages;  // on the chapter's current text
  bool manual = false;
  std::int64_t revision = 0;
  std::optional<StaleStages> anchor;
  std::string change_status;
  std::optional<StageSnapshot> before;
  std::optional<StageSnapshot> after;
};

// Reads the state after a stage write, inside the writer's transaction.
std::expected<StageEditResult, AppError> build_stage_edit_result(
    db::Connection& conn, std::int64_t chapter_id, std::string_view stored_text,
    std::vector<ChapterStage> stages, std::optional<StageSnapshot> before);

nlohmann::ordered_json stage_edit_result_json(const StageEditResult& result);
std::string write_stage_edit_result(const StageEditResult& result);

}  // namespace quillstead::ai::structure
