/*
 * Moves a chapter's stored stage state between its database row, a StageSnapshot and JSON, and
 * assembles the answer to a stage edit. The small read_ helpers each check one JSON field and hand
 * back an error text, from which read_stage_snapshot builds a whole snapshot or fails. Database
 * failures become AppError instead. build_stage_edit_result loads the state itself through
 * load_stage_snapshot, so it has to run after the edit is written, while the state before the edit
 * must be captured earlier and passed in.
 */
#include "ai/structure/stage_snapshot.h"

#include <limits>

#include "json/args.h"
#include "json/parse.h"

namespace quillstead::ai::structure {
namespace {

using json = nlohmann::json;
using Read = std::expected<void, std::string>;

AppError db_error(const db::Error& e) { return e.to_app_error(); }

// The field is required, and a null counts as a wrong type, not as missing. `out` is written only
// on success.
Read read_text(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!it->is_string())
    return std::unexpected(quillstead::json::unexpected_value_text(*it, "a string", false));
  out = it->get<std::string>();
  return {};
}

// An absent key and an explicit null both leave `out` as it was, which matches stage_snapshot_json
// leaving out an unset source.
Read read_optional_text(const json& o, const char* key, std::optional<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string())
    return std::unexpected(quillstead::json::unexpected_value_text(*it, "a string", false));
  out = it->get<std::string>();
  return {};
}

// With `required` false an absent key keeps the value the caller put in `out`. A null is still an
// error, unlike in read_optional_text.
Read read_flag(const json& o, const char* key, bool& out, bool required) {
  auto it = o.find(key);
  if (it == o.end()) {
    if (required) return std::unexpected(std::string("missing field `") + key + "`");
    return {};
  }
  if (!it->is_boolean())
    return std::unexpected(quillstead::json::unexpected_value_text(*it, "a boolean", false));
  out = it->get<bool>();
  return {};
}

Read read_i64(const json& o, const char* key, std::int64_t& out, bool required) {
  auto it = o.find(key);
  if (it == o.end()) {
    if (required) return std::unexpected(std::string("missing field `") + key + "`");
    return {};
  }
  auto v = quillstead::json::strict_integer<std::int64_t>(*it);
  if (!v) {
    // nlohmann::json keeps a parsed non-negative integer as unsigned, so a refused unsigned value
    // is reported as out of range, for example 9223372036854775808, one past the i64 maximum. A
    // refused string or negative number is reported as an unexpected type.
    const bool out_of_range = it->is_number_unsigned();
    return std::unexpected(quillstead::json::unexpected_value_text(*it, "i64", out_of_range));
  }
  out = *v;
  return {};
}

}  // namespace

StageSnapshot empty_stage_state() {
  StageSnapshot s;
  // The JSON text null, not an empty string: load_stage_snapshot's query compares the stages
  // column with this same text.
  s.stages_json = "null";
  return s;
}

// The stages go in as a string holding JSON, not as a nested array, so read_stage_snapshot can
// take them back with read_text.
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
  if (!value.is_object())
    return std::unexpected(
        quillstead::json::unexpected_value_text(value, "struct StageSnapshot", false));
  StageSnapshot s;
  // The braced list runs every reader, left to right, before the loop looks at the first result.
  // With sourceText missing and manual not a boolean, the error names sourceText. The half-filled
  // snapshot is dropped on failure.
  for (Read r :
       {read_text(value, "sourceText", s.source_text),
        read_optional_text(value, "analysisSource", s.analysis_source),
        read_optional_text(value, "primaryAnalysisSource", s.primary_analysis_source),
        read_text(value, "stagesJson", s.stages_json), read_flag(value, "manual", s.manual, true),
        read_i64(value, "ignoreGeneration", s.ignore_generation, true),
        read_i64(value, "primaryIgnoreGeneration", s.primary_ignore_generation, false),
        read_flag(value, "primaryRetry", s.primary_retry, false),
        read_flag(value, "moodRetry", s.mood_retry, false),
        read_flag(value, "moodBackfill", s.mood_backfill, false),
        read_flag(value, "moodRefreshPending", s.mood_refresh_pending, false)}) {
    if (!r) return std::unexpected(r.error());
  }
  return s;
}

std::expected<std::string, AppError> check_stage_text(db::Connection& conn, std::int64_t chapter_id,
                                                      std::string_view text) {
  auto stmt = conn.prepare("SELECT content FROM live_chapters WHERE id = ?1 AND draft_id = 1");
  if (!stmt) return std::unexpected(db_error(stmt.error()));
  stmt->bind(1, chapter_id);
  auto row = stmt->step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::unexpected(AppError::chapter_not_found());
  std::string stored = stmt->text(0);
  // Both sides are normalised, so a difference in newline style alone does not reject the edit.
  if (normalize_newlines(stored) != normalize_newlines(text))
    return std::unexpected(AppError::ai("正文已变化，请重新操作章节阶段"));
  // The text goes back as stored, not normalised; a caller comparing it further has to normalise
  // it itself.
  return stored;
}

std::expected<std::optional<StageSnapshot>, AppError> load_stage_snapshot(db::Connection& conn,
                                                                          std::int64_t chapter_id) {
  // A row counts as a snapshot only if it holds stages, a source or a raised flag. One with stages
  // 'null', no sources, all four flags 0 and ignore_generation 5 yields an empty optional, not an
  // error, and its 5 stays unseen.
  auto stmt = conn.prepare(
      "SELECT source_text, analysis_source, primary_analysis_source, stages, manual, "
      "ignore_generation, primary_ignore_generation, primary_retry, mood_retry, mood_backfill, "
      "mood_refresh_pending FROM ai_chapter_structures WHERE chapter_id = ?1 AND "
      "(stages != 'null' OR analysis_source IS NOT NULL OR primary_analysis_source IS NOT NULL "
      "OR primary_retry != 0 OR mood_retry != 0 OR mood_backfill != 0 OR mood_refresh_pending != "
      "0)");
  if (!stmt) return std::unexpected(db_error(stmt.error()));
  stmt->bind(1, chapter_id);
  auto row = stmt->step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::optional<StageSnapshot>{};
  StageSnapshot s;
  // The indices follow the order of the SELECT list, so a column added in its middle shifts all
  // the later ones.
  s.source_text = stmt->text(0);
  s.analysis_source = stmt->optional_text(1);
  s.primary_analysis_source = stmt->optional_text(2);
  s.stages_json = stmt->text(3);
  s.manual = stmt->int64(4) != 0;
  s.ignore_generation = stmt->int64(5);
  s.primary_ignore_generation = stmt->int64(6);
  s.primary_retry = stmt->int64(7) != 0;
  s.mood_retry = stmt->int64(8) != 0;
  s.mood_backfill = stmt->int64(9) != 0;
  s.mood_refresh_pending = stmt->int64(10) != 0;
  return std::optional<StageSnapshot>(std::move(s));
}

std::expected<StageEditResult, AppError> build_stage_edit_result(
    db::Connection& conn, std::int64_t chapter_id, std::string_view stored_text,
    std::vector<ChapterStage> stages, std::optional<StageSnapshot> before) {
  StageEditResult out;
  auto after = load_stage_snapshot(conn, chapter_id);
  if (!after) return std::unexpected(after.error());
  // Read apart from the snapshot, because a row that load_stage_snapshot passes over still has an
  // edit version. Only a chapter without a row gets revision 0.
  auto revision =
      conn.prepare("SELECT edit_version FROM ai_chapter_structures WHERE chapter_id = ?1");
  if (!revision) return std::unexpected(db_error(revision.error()));
  revision->bind(1, chapter_id);
  auto row = revision->step();
  if (!row) return std::unexpected(db_error(row.error()));
  out.revision = *row ? revision->int64(0) : 0;
  // Without a snapshot there is no text to compare against, so the anchor stays unset and `manual`
  // keeps its default.
  if (*after) {
    out.anchor =
        stale_stages((*after)->source_text, stored_text, (*after)->stages_json, (*after)->manual);
    out.manual = (*after)->manual;
  }
  auto status =
      conn.prepare("SELECT change_status FROM chapters WHERE id = ?1 AND deleted_at IS NULL");
  if (!status) return std::unexpected(db_error(status.error()));
  status->bind(1, chapter_id);
  auto srow = status->step();
  if (!srow) return std::unexpected(db_error(srow.error()));
  if (!*srow) return std::unexpected(AppError::chapter_not_found());
  out.change_status = status->text(0);
  // An unknown status fails the call instead of reaching the JSON.
  if (out.change_status != "new" && out.change_status != "modified" && out.change_status != "clean")
    return std::unexpected(AppError::database("unknown change status: " + out.change_status));
  out.stages = std::move(stages);
  out.before = std::move(before);
  // Moved last, since the anchor and `manual` above are taken from it.
  out.after = std::move(*after);
  return out;
}

// An unset anchor drops its key, whereas a missing before or after state is written as an explicit
// null.
nlohmann::ordered_json stage_edit_result_json(const StageEditResult& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["stages"] = stages_json(r.stages);
  o["stagesManual"] = r.manual;
  o["stagesRevision"] = r.revision;
  if (r.anchor) o["stageAnchor"] = stage_anchor_json(*r.anchor);
  o["changeStatus"] = r.change_status;
  o["before"] = r.before ? stage_snapshot_json(*r.before) : nlohmann::ordered_json(nullptr);
  o["after"] = r.after ? stage_snapshot_json(*r.after) : nlohmann::ordered_json(nullptr);
  return o;
}

std::string write_stage_edit_result(const StageEditResult& result) {
  // Compact output with non-ASCII text left unescaped. The replace handler turns invalid UTF-8
  // into U+FFFD; the default handler would throw on it.
  return stage_edit_result_json(result).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
}

}  // namespace quillstead::ai::structure
