/*
 * Changes the stage list stored for a chapter in its ai_chapter_structures row and converts the
 * related requests to and from JSON. Saving, resuming and restoring share one path: a transaction
 * opens, a body function does the reads, checks and writes, and the commit comes only after the
 * body succeeds. Each body takes a snapshot before writing, because the result it builds needs the
 * earlier state. Stored stages belong to the source text kept beside them, so they are carried
 * onto the current text before they are compared or returned. Continued writing is instead guarded
 * by the row's edit_version, which is read with the baseline and compared again before storing.
 */
#include "structure/stage_edits.h"

#include <algorithm>

#include "analysis/change_status.h"
#include "frame_notes/frame_notes.h"
#include "json/fields.h"
#include "json/parse.h"
#include "structure/chapter_analysis.h"
#include "structure/reanchor.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

using Json = nlohmann::json;
using Tx = db::Transaction;
using frame_notes::FrameNote;

// The title error message in save_stages_body spells out the same number, so the two have to
// change together.
constexpr std::size_t kTitleLimit = 80;

// The transaction is moved into the result, so the caller owns it for as long as the body runs.
std::expected<Tx, AppError> begin(db::Connection& conn) {
  auto tx = Tx::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  return std::move(*tx);
}

// The value is built before the commit and handed out only if the commit succeeds; on failure the
// caller gets the error alone.
template <class T>
std::expected<T, AppError> commit(Tx& tx, T value) {
  if (auto r = tx.commit(); !r) return std::unexpected(r.error());
  return value;
}

// A single untitled stage counts as no structure, just like an empty list, whatever moods it
// carries.
bool trivial(const std::vector<ChapterStage>& list) {
  return list.empty() || (list.size() == 1 && list[0].title.empty());
}

// Only titles and boundaries make the main structure.
bool same_main_structure(const std::vector<ChapterStage>& a, const std::vector<ChapterStage>& b) {
  // This has to come before the size check: an empty old list and a new list of one untitled stage
  // have sizes 0 and 1, yet must compare as the same.
  if (trivial(a) && trivial(b)) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].title != b[i].title || a[i].start != b[i].start || a[i].end != b[i].end) return false;
  return true;
}

// Folds the notes of the frames in merge.from into the note of merge.into, deleting each source as
// it goes and writing the target once at the end. An error midway leaves earlier deletions done on
// the connection, so the caller must not commit after one.
std::expected<void, AppError> merge_stage_frame_notes(db::Connection& conn, std::int64_t chapter_id,
                                                      const ChapterStage& into_stage,
                                                      const FrameMerge& merge) {
  auto loaded = frame_notes::read_frame_note(conn, chapter_id, merge.into);
  if (!loaded) return std::unexpected(loaded.error());
  FrameNote target;
  if (*loaded) {
    target = std::move(**loaded);
  } else {
    // With no stored note for the surviving frame, a new one takes its title and slot key from the
    // stage that remains.
    target.frame_id = merge.into;
    target.title = into_stage.title;
    target.slot_key = into_stage.slot_key;
  }
  bool merged = false;
  for (const auto& id : merge.from) {
    // Without this the survivor's own note would be merged into itself and then deleted.
    if (id == merge.into) continue;
    auto source = frame_notes::read_frame_note(conn, chapter_id, id);
    if (!source) return std::unexpected(source.error());
    // A frame without a note is no error; it adds nothing and leaves merged unset.
    if (!*source) continue;
    frame_notes::merge_frame_note(target, std::move(**source));
    if (auto r = frame_notes::delete_frame_notes(conn, chapter_id, id); !r)
      return std::unexpected(r.error());
    merged = true;
  }
  // No empty note is made for the survivor when there was nothing to merge.
  if (!merged) return {};
  return frame_notes::upsert_frame_note(conn, chapter_id, target);
}

// A chapter without a row has revision 0, so a first write must expect 0.
std::expected<std::int64_t, AppError> stored_revision(db::Connection& conn,
                                                      std::int64_t chapter_id) {
  auto version = db::query_value<std::int64_t>(
      conn, "SELECT edit_version FROM ai_chapter_structures WHERE chapter_id = ?1", chapter_id);
  if (!version) return std::unexpected(version.error());
  return version->value_or(0);
}

// Order matters here: the snapshot and the old stages are read before anything is written, and
// titles and frame ids are settled before the checks that depend on them.
std::expected<StageEditResult, AppError> save_stages_body(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::string_view content,
                                                          std::vector<ChapterStage> work,
                                                          const std::optional<FrameMerge>& merge) {
  auto stored = check_stage_text(conn, chapter_id, content);
  if (!stored) return std::unexpected(stored.error());
  auto before = load_stage_snapshot(conn, chapter_id);
  if (!before) return std::unexpected(before.error());
  auto row = read_chapter_stages(conn, chapter_id);
  if (!row) return std::unexpected(row.error());
  // Stays empty when there is no row or the stored stages cannot be carried onto the current text.
  // A merge naming any source frame is then refused, since its sources are looked up in this list.
  std::vector<ChapterStage> old;
  if (*row) {
    if (auto carried =
            reanchor_stages((*row)->source_text, *stored, (*row)->stages_json, (*row)->manual))
      old = std::move(*carried);
  }

  for (auto& stage : work) {
    // Trimming comes first, so a title of white space alone becomes empty, which is allowed and
    // means an untitled stage.
    stage.title = std::string(text::trim_white(stage.title));
    if (!stage.title.empty() && !is_clean_label(stage.title, kTitleLimit))
      return std::unexpected(AppError::ai("阶段名称须有 1 至 80 字"));
  }
  // The merge below finds stages by frame_id, so missing ids have to be filled in before it.
  fill_legacy_frame_ids(work);

  if (merge) {
    const auto has_frame = [](const std::vector<ChapterStage>& list, const std::string& id) {
      return std::ranges::any_of(list, [&](const ChapterStage& s) { return s.frame_id == id; });
    };
    auto into = std::ranges::find_if(
        work, [&](const ChapterStage& s) { return s.frame_id == merge->into; });
    // Each source frame must have existed before and be gone from the new list. With old frames A
    // and B and new frame A, merging B into A passes; if the new list still holds B, it is
    // refused. An empty merge.from passes and changes no note.
    const bool from_ok = std::ranges::all_of(merge->from, [&](const std::string& id) {
      return has_frame(old, id) && !has_frame(work, id);
    });
    if (into == work.end() || !from_ok)
      return std::unexpected(AppError::ai("要合并的框架已有变化，请重新选择。"));
    // Notes change here before the stage ranges are checked. A later refusal returns an error, and
    // save_chapter_stages then skips the commit.
    if (auto r = merge_stage_frame_notes(conn, chapter_id, *into, *merge); !r)
      return std::unexpected(r.error());
  }

  // Stage ranges are checked against the newline-normalised text, while the row below is written
  // with the text as stored.
  const std::string normalized = normalize_newlines(*stored);
  if (!stages_are_consistent(normalized, work))
    return std::unexpected(AppError::ai("主分界或读者心理范围不对"));

  // At most one stage per character, plus one for the empty line after a final newline, and never
  // less than one. "ab\n" gives 3 + 1 = 4, and an empty text gives 1.
  std::size_t limit = text::char_count(normalized) + (normalized.ends_with('\n') ? 1 : 0);
  limit = std::max<std::size_t>(limit, 1);
  if (work.size() > limit) {
    // A list no longer than the stored one stays acceptable on a shorter text.
    auto count = db::query_value<std::int64_t>(
        conn,
        "SELECT COALESCE((SELECT json_array_length(stages) FROM ai_chapter_structures "
        "WHERE chapter_id = ?1), 0)",
        chapter_id);
    if (!count) return std::unexpected(count.error());
    const std::int64_t stored_count = count->value_or(0);
    // With a limit of 3 and five stored stages, a new list of four or five passes and one of six
    // is refused. A missing row counts as 0, so there the limit holds strictly.
    if (stored_count < static_cast<std::int64_t>(work.size()))
      return std::unexpected(AppError::ai("这一章暂时没有更多可划分的行"));
  }

  // Once set, the flag survives every save; only resuming or restoring can clear it. Otherwise it
  // is set when a title or boundary differs from the carried stages, so an edit to moods alone
  // leaves it off.
  bool manual = *row && (*row)->manual;
  if (!manual) manual = !same_main_structure(old, work);
  if (manual) {
    for (const auto& stage : work) {
      if (!stage.title.empty()) continue;
      // One span not marked manual in an untitled stage is enough to refuse the whole save. Titled
      // stages are not held to this.
      for (const auto& span : stage.moods)
        if (span.manual != true)
          return std::unexpected(AppError::ai("手工无名主区只能保存作者划定的心理"));
    }
  }

  if (auto r = write_chapter_structure_row(conn, chapter_id, *stored, work, manual); !r)
    return std::unexpected(r.error());
  if (auto r = ai::refresh_change_status(conn, chapter_id); !r) return std::unexpected(r.error());
  return build_stage_edit_result(conn, chapter_id, *stored, std::move(work), std::move(*before));
}

// Hands the main structure back to analysis: the stages stay, carried onto the current text, but
// the manual flag is cleared. With no row, or one that is not manual, nothing is written and only
// the result is built.
std::expected<StageEditResult, AppError> resume_body(db::Connection& conn, std::int64_t chapter_id,
                                                     std::string_view content) {
  auto stored = check_stage_text(conn, chapter_id, content);
  if (!stored) return std::unexpected(stored.error());
  auto before = load_stage_snapshot(conn, chapter_id);
  if (!before) return std::unexpected(before.error());
  auto row = read_chapter_stages(conn, chapter_id);
  if (!row) return std::unexpected(row.error());
  std::vector<ChapterStage> stages;
  if (*row) {
    auto carried =
        reanchor_stages((*row)->source_text, *stored, (*row)->stages_json, (*row)->manual);
    // Unlike a save, which goes on with an empty old list, this must stop: the carried stages are
    // what gets written back.
    if (!carried) return std::unexpected(AppError::ai("无法读取这章的阶段，请重新整理"));
    stages = std::move(*carried);
    if ((*row)->manual) {
      if (auto r = write_chapter_structure_row(conn, chapter_id, *stored, stages, false); !r)
        return std::unexpected(r.error());
      // The next analysis run derives the main structure anew.
      if (auto r = db::execute(conn,
                               "UPDATE ai_chapter_structures SET primary_analysis_source = NULL, "
                               "primary_retry = 0 WHERE chapter_id = ?1",
                               chapter_id);
          !r)
        return std::unexpected(r.error());
      if (auto r = ai::refresh_change_status(conn, chapter_id); !r)
        return std::unexpected(r.error());
    }
  }
  return build_stage_edit_result(conn, chapter_id, *stored, std::move(stages), std::move(*before));
}

// Checks a snapshot before it replaces the row. Its stages are parsed against the snapshot's own
// source text, not the chapter's current text, because the two are stored together.
bool restorable(const StageSnapshot& state) {
  if (state.ignore_generation < 0 || state.primary_ignore_generation < 0) return false;
  // Stages set by the author cannot be the absence of stages.
  if (state.stages_json == "null") return !state.manual;
  return parse_chapter_stages(normalize_newlines(state.source_text), state.stages_json).has_value();
}

// Puts a snapshot back only if the stored state still equals the one the caller last saw, so a
// newer change is not overwritten.
std::expected<StageEditResult, AppError> restore_body(
    db::Connection& conn, std::int64_t chapter_id, std::string_view content,
    const std::optional<StageSnapshot>& expected, const std::optional<StageSnapshot>& snapshot) {
  auto stored = check_stage_text(conn, chapter_id, content);
  if (!stored) return std::unexpected(stored.error());
  auto current = load_stage_snapshot(conn, chapter_id);
  if (!current) return std::unexpected(current.error());
  // Both sides are optional: a chapter without stored state matches only an expected value that is
  // also absent.
  if (*current != expected)
    return std::unexpected(AppError::ai("这一章的结构已有新调整，请以当前版本为准"));
  // Restoring to no snapshot writes the empty state into the row instead of deleting it, so
  // edit_version keeps counting.
  const StageSnapshot state = snapshot.value_or(empty_stage_state());
  if (!restorable(state)) return std::unexpected(AppError::ai("无法恢复这一版章节结构"));
  // The version moves forward even when older content returns. A row at 7 becomes 8, so a
  // continued write still expecting 7 is refused unless it would change nothing.
  auto r = db::execute(
      conn,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, "
      "ignore_generation, analysis_source, primary_analysis_source, primary_ignore_generation, "
      "primary_retry, mood_retry, mood_backfill, mood_refresh_pending, edit_version) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1) "
      "ON CONFLICT(chapter_id) DO UPDATE SET source_text = excluded.source_text, "
      "stages = excluded.stages, manual = excluded.manual, "
      "ignore_generation = excluded.ignore_generation, analysis_source = excluded.analysis_source, "
      "primary_analysis_source = excluded.primary_analysis_source, "
      "primary_ignore_generation = excluded.primary_ignore_generation, "
      "primary_retry = excluded.primary_retry, mood_retry = excluded.mood_retry, "
      "mood_backfill = excluded.mood_backfill, mood_refresh_pending = "
      "excluded.mood_refresh_pending, "
      "edit_version = ai_chapter_structures.edit_version + 1",
      chapter_id, std::string_view(state.source_text), std::string_view(state.stages_json),
      state.manual ? 1 : 0, state.ignore_generation, state.analysis_source,
      state.primary_analysis_source, state.primary_ignore_generation, state.primary_retry ? 1 : 0,
      state.mood_retry ? 1 : 0, state.mood_backfill ? 1 : 0, state.mood_refresh_pending ? 1 : 0);
  if (!r) return std::unexpected(r.error());
  if (auto s = ai::refresh_change_status(conn, chapter_id); !s) return std::unexpected(s.error());
  // The row keeps the snapshot's own text and stages; only the returned list is carried onto the
  // current text. If that fails the list is empty, and the restore still stands.
  auto stages = reanchor_stages(state.source_text, *stored, state.stages_json, state.manual);
  return build_stage_edit_result(conn, chapter_id, *stored,
                                 stages ? std::move(*stages) : std::vector<ChapterStage>{},
                                 std::move(*current));
}

}  // namespace

std::expected<FrameMerge, std::string> read_frame_merge(const nlohmann::json& value) {
  static const json::Field<FrameMerge> kFields[] = {
      json::field<&FrameMerge::into>("into"),
      json::field<&FrameMerge::from>("from"),
  };
  return json::read_record<FrameMerge>(value, "struct FrameMerge", kFields,
                                       {.closed = false, .sequence = true});
}

// The transaction opens before the first read, so the checks, the note merge and the row write are
// committed together or not at all.
std::expected<StageEditResult, AppError> save_chapter_stages(
    db::Connection& conn, std::int64_t chapter_id, std::string_view content,
    std::vector<ChapterStage> stages, const std::optional<FrameMerge>& merge) {
  auto tx = begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = save_stages_body(conn, chapter_id, content, std::move(stages), merge);
  if (!result) return result;
  return commit(*tx, std::move(*result));
}

std::expected<StageEditResult, AppError> resume_chapter_stages(db::Connection& conn,
                                                               std::int64_t chapter_id,
                                                               std::string_view content) {
  auto tx = begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = resume_body(conn, chapter_id, content);
  if (!result) return result;
  return commit(*tx, std::move(*result));
}

// Comparing with the expected state and replacing the row happen inside one transaction.
std::expected<StageEditResult, AppError> restore_chapter_stages(
    db::Connection& conn, std::int64_t chapter_id, std::string_view content,
    const std::optional<StageSnapshot>& expected, const std::optional<StageSnapshot>& snapshot) {
  auto tx = begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = restore_body(conn, chapter_id, content, expected, snapshot);
  if (!result) return result;
  return commit(*tx, std::move(*result));
}

std::expected<ContinueStageWrite, std::string> read_continue_stage_write(
    const nlohmann::json& value) {
  namespace qj = quillstead::json;
  static const qj::Field<FramePosition> kPosition[] = {
      qj::field<&FramePosition::frame_id>("frameId"),
      qj::field<&FramePosition::position>("position"),
  };
  static const qj::Field<ContinueStageWrite> kFields[] = {
      qj::field<&ContinueStageWrite::content>("content"),
      qj::field_with<&ContinueStageWrite::stages>("stages", deserialize_chapter_stages),
      qj::field<&ContinueStageWrite::manual>("manual"),
      qj::field<&ContinueStageWrite::expected_revision>("expectedRevision"),
      qj::field_with<&ContinueStageWrite::frame_position>(
          "framePosition",
          [](const Json& v) {
            // kPosition is static, which lets this lambda use it without a capture.
            return qj::read_record<FramePosition>(v, "struct FramePosition", kPosition,
                                                  {.closed = false, .field_by_field = true});
          }),
  };
  return qj::read_record<ContinueStageWrite>(value, "struct ContinueStageWrite", kFields,
                                             {.closed = false, .field_by_field = true});
}

// Writes the same keys that read_continue_stage_write reads, in a fixed order because the object
// is ordered.
nlohmann::ordered_json continue_stage_write_json(const ContinueStageWrite& write) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["content"] = write.content;
  o["stages"] = stages_json(write.stages);
  o["manual"] = write.manual;
  o["expectedRevision"] = write.expected_revision;
  // The key is left out when there is no position, not written as null.
  if (write.frame_position)
    o["framePosition"] = {{"frameId", write.frame_position->frame_id},
                          {"position", write.frame_position->position}};
  return o;
}

// Yields nothing for a chapter without a row. Otherwise original holds the stored state with its
// revision, ready to be sent back as a write, and current holds the same stages carried onto the
// expected text.
std::expected<std::optional<AdoptionBaseline>, AppError> read_adoption_baseline(
    db::Connection& conn, std::int64_t chapter_id, std::string_view expected) {
  auto revision = db::query_value<std::int64_t>(
      conn, "SELECT edit_version FROM ai_chapter_structures WHERE chapter_id=?1", chapter_id);
  if (!revision) return std::unexpected(revision.error());
  if (!*revision) return std::nullopt;
  auto row = read_chapter_stages(conn, chapter_id);
  if (!row) return std::unexpected(row.error());
  AdoptionBaseline baseline;
  baseline.original.expected_revision = **revision;
  // The row has a revision but no stages to read, so the baseline is the expected text with an
  // empty stage list.
  if (!*row) {
    baseline.original.content = std::string(expected);
    return baseline;
  }
  const StoredStages& stored = **row;
  auto stages = parse_chapter_stages(normalize_newlines(stored.source_text), stored.stages_json);
  // Stages that do not parse on their own text are an error, whereas a failed carry onto the
  // expected text below only leaves current empty.
  if (!stages) return std::unexpected(AppError::ai(std::string(kStoredStagesUnreadable)));
  baseline.original.content = stored.source_text;
  baseline.original.stages = std::move(*stages);
  baseline.original.manual = stored.manual;
  baseline.current =
      reanchor_stages(stored.source_text, expected, stored.stages_json, stored.manual)
          .value_or(std::vector<ChapterStage>{});
  return baseline;
}

nlohmann::ordered_json adoption_baseline_json(const AdoptionBaseline& baseline) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["original"] = continue_stage_write_json(baseline.original);
  o["current"] = stages_json(baseline.current);
  return o;
}

// Opens no transaction of its own, so the revision check and the writes after it hold together
// only inside one begun by the caller. The old and new content serve only to tell whether the text
// changed; the stages are checked against and stored with edit.content.
std::expected<void, AppError> store_continue_stage_write(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view old_content,
                                                         std::string_view new_content,
                                                         ContinueStageWrite edit) {
  const bool text_same = old_content == new_content;
  // Titles are not trimmed here: the editor sends exactly what it shows.
  const bool titles_ok = std::ranges::all_of(edit.stages, [](const ChapterStage& s) {
    return s.title.empty() || is_clean_label(s.title, kTitleLimit);
  });
  if (!titles_ok || !stages_are_consistent(normalize_newlines(edit.content), edit.stages))
    return std::unexpected(AppError::ai("续写的主结构范围无效，请重新打开本章"));
  // Filled in before both the comparison with the stored stages and the write, so the two work on
  // the same ids.
  fill_legacy_frame_ids(edit.stages);

  auto row = read_chapter_stages(conn, chapter_id);
  if (!row) return std::unexpected(row.error());
  bool structure_same = false;
  // The source text must match byte for byte and the manual flag must agree before the stages are
  // worth parsing. Stored stages that do not parse count as different.
  if (*row && (*row)->source_text == edit.content && (*row)->manual == edit.manual) {
    auto stored =
        parse_chapter_stages(normalize_newlines((*row)->source_text), (*row)->stages_json);
    structure_same = stored && *stored == edit.stages;
  }
  // Repeating a write that is already in place succeeds here, before the revision is looked at, so
  // a stale expected_revision does not matter then.
  if (structure_same && text_same) return {};

  auto revision = stored_revision(conn, chapter_id);
  if (!revision) return std::unexpected(revision.error());
  if (*revision != edit.expected_revision)
    return std::unexpected(AppError::ai("这一章的结构已有新调整，请重新打开本章"));
  // When only the text changed, the revision has still been checked but the structure row is left
  // as it is.
  if (!structure_same) {
    if (auto r =
            write_chapter_structure_row(conn, chapter_id, edit.content, edit.stages, edit.manual);
        !r)
      return std::unexpected(r.error());
  }
  if (edit.frame_position) {
    if (auto r = frame_notes::set_frame_position(conn, chapter_id, edit.frame_position->frame_id,
                                                 edit.frame_position->position);
        !r)
      return std::unexpected(r.error());
  }
  return {};
}

}  // namespace quillstead::ai::structure
