// A live chapter read together with its stored stage structure, and the
// stage view that closes every chapter answer (get_chapter, save_chapter and
// the stage commands).
//
// Only chapters of draft 1, the main novel draft, have a structure row that
// counts; every other chapter reads as one without a row.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/change_status.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/script_line.h"
#include "structure/stages.h"

namespace quillstead::ai::structure {

// The stored stages on their own source text. Offsets count UTF-16 units of
// `source` after newline normalisation; `source` is kept as stored.
struct StaleStages {
  std::string source;
  std::vector<ChapterStage> stages;
  bool manual = false;
};

// The structure row columns the view needs.
struct StoredStructure {
  std::string source_text;
  std::string stages_json;  // 'null' when the chapter has no stages
  bool manual = false;
  std::int64_t edit_version = 0;
};

// Members "stages", "stagesManual", "stagesRevision", "stageAnchor".
struct ChapterStageView {
  std::optional<std::vector<ChapterStage>> stages;  // offsets on the current text
  bool manual = false;
  std::int64_t revision = 0;
  std::optional<StaleStages> anchor;  // only while the source text differs
};

// None when the two texts are equal byte for byte or the stored stages no
// longer read against their source text.
std::optional<StaleStages> stale_stages(std::string_view source_text, std::string_view current_text,
                                        std::string_view stages_json, bool manual);

// Without a row: no stages, no anchor, not manual, revision 0. With one: the
// stored stages carried onto `current_text`, and the anchor while the source
// text differs from it byte for byte.
ChapterStageView compute_stage_view(std::string_view current_text,
                                    const std::optional<StoredStructure>& row);

// The chapter's structure row as it is, whatever its draft; none without one.
std::expected<std::optional<StoredStructure>, AppError> read_stored_structure(
    db::Connection& conn, std::int64_t chapter_id);

// The view of a chapter from its stored row (draft-1 chapters only; any
// other chapter gives the view without a row). Reads only.
std::expected<ChapterStageView, AppError> load_stage_view(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::string_view current_text);

struct ChapterAnalysis {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::int64_t word_count = 0;
  ChangeStatus change_status = ChangeStatus::New;
  std::int64_t draft_id = 0;
  // The stored JSON as it is (none when NULL); for drafts other than 1 the
  // parsed lines brought in line with the text are in `script_lines`.
  std::optional<std::string> script_lines_json;
  std::vector<script::ScriptLine> script_lines;
  ChapterStageView stage_view;
};

// The live chapter `chapter_id` with its stage view; ChapterNotFound when it
// is not live; Database for any SQLite failure or an unknown change status.
std::expected<ChapterAnalysis, AppError> load_chapter_analysis(db::Connection& conn,
                                                               std::int64_t chapter_id);

// One chapter inside a joined source: where its content lies in the joined
// text (UTF-16 units) and the fingerprint of its letters and digits.
struct JoinedChapterPart {
  std::string title;
  std::string fingerprint;
  std::int64_t chapter_id = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Several chapters (at least one, in reading order) as one source: the first
// chapter's record titled "{first} 等 {n} 章", without stages, whose content
// is each chapter under a heading "【title】" and a line feed, the chapters
// apart by two line feeds. The given records are left unchanged.
std::pair<ChapterAnalysis, std::vector<JoinedChapterPart>> join_chapters_text(
    const std::vector<ChapterAnalysis>& chapters);

// Appends "stages" (when present), "stagesManual", "stagesRevision" and
// "stageAnchor" (when present), in that order, to an answer object.
void write_stage_view(nlohmann::ordered_json& answer, const ChapterStageView& view);
void write_stage_view(nlohmann::json& answer, const ChapterStageView& view);

// One stage, one anchor, as the front end and the book read them.
nlohmann::ordered_json stage_json(const ChapterStage& stage);
nlohmann::ordered_json stages_json(const std::vector<ChapterStage>& stages);
nlohmann::ordered_json stage_anchor_json(const StaleStages& anchor);

}  // namespace quillstead::ai::structure
