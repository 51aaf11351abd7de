/*
 * Turns a chapter's structure row into a snapshot and back into JSON, and gathers the answer to a
 * stage edit. check_stage_text guards an edit by comparing the caller's text with the stored one.
 * load_stage_snapshot reads the row, and build_stage_edit_result calls it again once the write is
 * done, so the caller must load `before` ahead of that write and pass it in. The result is then
 * laid out as JSON with both snapshots inside.
 */
#include "structure/stage_snapshot.h"

#include <limits>

#include "json/fields.h"

namespace quillstead::ai::structure {
namespace {

using json = nlohmann::json;

}  // namespace

// The stages are the JSON word null rather than an empty string because load_stage_snapshot tests
// for 'null'. The other members that query tests stay at their defaults, so a row written from
// this state loads as no snapshot.
StageSnapshot empty_stage_state() {
  StageSnapshot s;
  s.stages_json = "null";
  return s;
}

// An absent analysis source is left out of the object instead of being written as null.
nlohmann::ordered_json stage_snapshot_json(const StageSnapshot& s) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["sourceText"] = s.source_text;
  if (s.analysis_source) o["analysisSource"] = *s.analysis_source;
  if (s.primary_analysis_source) o["primaryAnalysisSource"] = *s.primary_analysis_source;
  o["stagesJson"] = s.stages_json;
  o["manual"] = s.manual;
  o["ignoreGeneration"] = s.ignore_generation;
  o["primaryIgnoreGeneration"] = s.primary_ignore_generation;
  o["primaryRetry"] = s.primary_retry;
  o["moodRetry"] = s.mood_retry;
  o["moodBackfill"] = s.mood_backfill;
  o["moodRefreshPending"] = s.mood_refresh_pending;
  return o;
}

std::expected<StageSnapshot, std::string> read_stage_snapshot(const nlohmann::json& value) {
  namespace qj = quillstead::json;
  using S = StageSnapshot;
  static const qj::Field<S> kFields[] = {
      qj::field<&S::source_text>("sourceText"),
      qj::field<&S::analysis_source>("analysisSource"),
      qj::field<&S::primary_analysis_source>("primaryAnalysisSource"),
      qj::field<&S::stages_json>("stagesJson"),
      qj::field<&S::manual>("manual"),
      qj::field<&S::ignore_generation>("ignoreGeneration"),
      qj::optional_field<&S::primary_ignore_generation>("primaryIgnoreGeneration"),
      qj::optional_field<&S::primary_retry>("primaryRetry"),
      qj::optional_field<&S::mood_retry>("moodRetry"),
      qj::optional_field<&S::mood_backfill>("moodBackfill"),
      qj::optional_field<&S::mood_refresh_pending>("moodRefreshPending"),
  };
  return qj::read_record<S>(value, "struct StageSnapshot", kFields,
                            {.closed = false, .field_by_field = true});
}

std::expected<std::string, AppError> check_stage_text(db::Connection& conn, std::int64_t chapter_id,
                                                      std::string_view text) {
  // Two layers come back: the outer one fails on a database error, the inner one is empty when no
  // row matches. The second case becomes chapter_not_found.
  auto content = db::query_value<std::string>(
      conn, "SELECT content FROM live_chapters WHERE id = ?1 AND draft_id = 1", chapter_id);
  if (!content) return std::unexpected(content.error());
  if (!*content) return std::unexpected(AppError::chapter_not_found());
  std::string stored = std::move(**content);
  // Both sides are normalised first, so "a\nb" from the caller matches a stored "a\r\nb".
  if (normalize_newlines(stored) != normalize_newlines(text))
    return std::unexpected(AppError::ai("正文已变化，请重新操作章节阶段"));
  // The text is returned with its stored line breaks. Offsets counted on the caller's LF form
  // would be one short for each CRLF before them.
  return stored;
}

std::expected<std::optional<StageSnapshot>, AppError> load_stage_snapshot(db::Connection& conn,
                                                                          std::int64_t chapter_id) {
  // The column order must match the indexes 0 to 10 read below. A row where just manual or a
  // generation counter is set does not pass the filter and loads as none.
  return db::query_one(
      conn,
      "SELECT source_text, analysis_source, primary_analysis_source, stages, manual, "
      "ignore_generation, primary_ignore_generation, primary_retry, mood_retry, mood_backfill, "
      "mood_refresh_pending FROM ai_chapter_structures WHERE chapter_id = ?1 AND "
      "(stages != 'null' OR analysis_source IS NOT NULL OR primary_analysis_source IS NOT NULL "
      "OR primary_retry != 0 OR mood_retry != 0 OR mood_backfill != 0 OR mood_refresh_pending != "
      "0)",
      [](const db::Statement& row) {
        StageSnapshot s;
        s.source_text = row.text(0);
        s.analysis_source = row.optional_text(1);
        s.primary_analysis_source = row.optional_text(2);
        s.stages_json = row.text(3);
        s.manual = row.int64(4) != 0;
        s.ignore_generation = row.int64(5);
        s.primary_ignore_generation = row.int64(6);
        s.primary_retry = row.int64(7) != 0;
        s.mood_retry = row.int64(8) != 0;
        s.mood_backfill = row.int64(9) != 0;
        s.mood_refresh_pending = row.int64(10) != 0;
        return s;
      },
      chapter_id);
}

std::expected<StageEditResult, AppError> build_stage_edit_result(
    db::Connection& conn, std::int64_t chapter_id, std::string_view stored_text,
    std::vector<ChapterStage> stages, std::optional<StageSnapshot> before) {
  StageEditResult out;
  auto after = load_stage_snapshot(conn, chapter_id);
  if (!after) return std::unexpected(after.error());
  // Read apart from the snapshot, which does not hold the revision. A row that loads as no
  // snapshot still reports its real revision here; a chapter without a row gets 0.
  auto revision = db::query_value<std::int64_t>(
      conn, "SELECT edit_version FROM ai_chapter_structures WHERE chapter_id = ?1", chapter_id);
  if (!revision) return std::unexpected(revision.error());
  out.revision = revision->value_or(0);
  // Without a snapshot the anchor stays absent and manual stays false.
  if (*after) {
    out.anchor =
        stale_stages((*after)->source_text, stored_text, (*after)->stages_json, (*after)->manual);
    out.manual = (*after)->manual;
  }
  auto status = db::query_value<std::string>(
      conn, "SELECT change_status FROM chapters WHERE id = ?1 AND deleted_at IS NULL", chapter_id);
  if (!status) return std::unexpected(status.error());
  if (!*status) return std::unexpected(AppError::chapter_not_found());
  out.change_status = std::move(**status);
  // A status that read_change_status does not know fails the whole result, so it never reaches the
  // caller as a plain string.
  if (!read_change_status(out.change_status))
    return std::unexpected(AppError::database("unknown change status: " + out.change_status));
  out.stages = std::move(stages);
  out.before = std::move(before);
  // Moved last, since the anchor and manual above are read from it.
  out.after = std::move(*after);
  return out;
}

nlohmann::ordered_json stage_edit_result_json(const StageEditResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["stages"] = stages_json(r.stages);
  o["stagesManual"] = r.manual;
  o["stagesRevision"] = r.revision;
  if (r.anchor) o["stageAnchor"] = stage_anchor_json(*r.anchor);
  o["changeStatus"] = r.change_status;
  // Unlike stageAnchor, these two members are written even when absent, as null.
  o["before"] = r.before ? stage_snapshot_json(*r.before) : nlohmann::ordered_json(nullptr);
  o["after"] = r.after ? stage_snapshot_json(*r.after) : nlohmann::ordered_json(nullptr);
  return o;
}

// Invalid UTF-8 is replaced with U+FFFD here instead of making dump throw, so an answer can still
// be written for text with broken bytes.
std::string write_stage_edit_result(const StageEditResult& result) {
  return stage_edit_result_json(result).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
}

}  // namespace quillstead::ai::structure
