// The author's stage edits: saving an edited list, handing the structure
// back to the analysis, restoring a recorded snapshot, and the stage edit a
// chapter save carries. Each checks the text the edit was made on against
// the stored text first, so a save that slipped in between is caught.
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
#include "structure/stage_snapshot.h"
#include "structure/stages.h"

namespace quillstead::ai::structure {

// Stages merged into one: their frame notes go into the survivor's note.
struct FrameMerge {
  std::string into;
  std::vector<std::string> from;
};

// An object with "into" and "from" (other keys ignored), or [into, from].
std::expected<FrameMerge, std::string> read_frame_merge(const nlohmann::json& value);

// Each runs in a transaction of its own on `conn` and commits on success;
// any failure rolls everything back.
std::expected<StageEditResult, AppError> save_chapter_stages(
    db::Connection& conn, std::int64_t chapter_id, std::string_view content,
    std::vector<ChapterStage> stages, const std::optional<FrameMerge>& merge);
std::expected<StageEditResult, AppError> resume_chapter_stages(db::Connection& conn,
                                                               std::int64_t chapter_id,
                                                               std::string_view content);
// Writes `snapshot` (absent: the empty state) when the row still equals
// `expected` (absent: no snapshot).
std::expected<StageEditResult, AppError> restore_chapter_stages(
    db::Connection& conn, std::int64_t chapter_id, std::string_view content,
    const std::optional<StageSnapshot>& expected, const std::optional<StageSnapshot>& snapshot);

struct FramePosition {
  std::string frame_id;
  std::int64_t position = 0;
};

// The edited structure a chapter save carries with its text.
struct ContinueStageWrite {
  std::string content;  // the text the stages were edited on
  std::vector<ChapterStage> stages;
  bool manual = false;
  std::int64_t expected_revision = 0;  // 0 for a chapter without a row
  std::optional<FramePosition> frame_position;
};

std::expected<ContinueStageWrite, std::string> read_continue_stage_write(
    const nlohmann::json& value);
// The record as the reader takes it back: content, stages, manual,
// expectedRevision, then framePosition only when there is one.
nlohmann::ordered_json continue_stage_write_json(const ContinueStageWrite& write);

// What the editor starts an adoption's stage edit from: the stored state as
// a stage edit of the save, and the stored stages carried onto the text the
// editor shows.
struct AdoptionBaseline {
  ContinueStageWrite original;
  std::vector<ChapterStage> current;  // empty when none or they do not carry
};

inline constexpr std::string_view kStoredStagesUnreadable = "无法读取原有章节阶段";

// Inside the caller's transaction. None for a chapter without a structure
// row; `expected` is the editor's text (LF line breaks). Stored stages that
// do not read against their own text fail with kStoredStagesUnreadable.
std::expected<std::optional<AdoptionBaseline>, AppError> read_adoption_baseline(
    db::Connection& conn, std::int64_t chapter_id, std::string_view expected);
nlohmann::ordered_json adoption_baseline_json(const AdoptionBaseline& baseline);

// For the save of a novel chapter, inside its transaction and before its
// save body: checks the edit on its own text and, unless it repeats the
// stored structure on unchanged text, checks the revision and stores it.
// `old_content` is the chapter's stored text, `new_content` the text saved.
std::expected<void, AppError> store_continue_stage_write(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view old_content,
                                                         std::string_view new_content,
                                                         ContinueStageWrite edit);

}  // namespace quillstead::ai::structure
