/*
 * Checks one chapter's analysis result against the input it was built on and stores it with a
 * single upsert. A save tests the result first, then opens a transaction, repeats the
 * still-current check inside it, gives a copy of the stages their frame ids, and writes that copy
 * as text. Each part's source and generation columns change only when that part is done, so a
 * failed part keeps its older values and only raises its retry flag. The same still-current check
 * also answers on its own, without a save.
 */
#include "structure/structure_save.h"

#include <algorithm>

#include "analysis/change_status.h"
#include "structure/reanchor.h"

namespace quillstead::ai::structure {
namespace {

constexpr std::size_t kMaxStageTitle = 24;

// The left joins and COALESCE let a chapter with no structure or ignore row read as manual 0,
// generation 0 and revision 0. No row at all means the chapter is gone or deleted.
constexpr std::string_view kCurrentSql =
    "SELECT c.content, COALESCE(s.manual, 0), COALESCE(i.generation, 0), "
    "COALESCE(s.edit_version, 0)\n"
    "FROM live_chapters c LEFT JOIN ai_chapter_structures s ON s.chapter_id = c.id\n"
    "LEFT JOIN ai_chapter_ignores i ON i.chapter_id = c.id\n"
    "WHERE c.id = ?1 AND c.deleted_at IS NULL";

// The revision rises only when the stored text or stages change: the editor
// sends its stage edits against it, and a save that leaves both as they were
// must not refuse an edit the author has in flight. For the same reason a new
// row that only carries bookkeeping starts where a chapter without a row is.
constexpr std::string_view kSaveSql =
    "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, "
    "primary_analysis_source, analysis_source, primary_ignore_generation, ignore_generation, "
    "primary_retry, mood_retry)\n"
    "SELECT id, ?2, ?3, ?4, CASE WHEN ?10 THEN 1 ELSE 0 END, CASE WHEN ?5 THEN ?2 END, "
    "CASE WHEN ?6 THEN ?2 END, CASE WHEN ?5 THEN ?7 ELSE 0 END, CASE WHEN ?6 THEN ?7 ELSE 0 END, "
    "COALESCE(?8, 0), COALESCE(?9, 0)\n"
    "FROM live_chapters WHERE id = ?1 AND draft_id = 1\n"
    "ON CONFLICT(chapter_id) DO UPDATE SET\n"
    "source_text = CASE WHEN ?10 THEN excluded.source_text ELSE ai_chapter_structures.source_text "
    "END,\n"
    "stages = CASE WHEN ?10 THEN excluded.stages ELSE ai_chapter_structures.stages END,\n"
    "edit_version = ai_chapter_structures.edit_version + (?10 AND "
    "(ai_chapter_structures.source_text IS NOT excluded.source_text OR "
    "ai_chapter_structures.stages IS NOT excluded.stages)),\n"
    "primary_analysis_source = CASE WHEN ?5 THEN excluded.primary_analysis_source ELSE "
    "ai_chapter_structures.primary_analysis_source END,\n"
    "analysis_source = CASE WHEN ?6 THEN excluded.analysis_source ELSE "
    "ai_chapter_structures.analysis_source END,\n"
    "primary_ignore_generation = CASE WHEN ?5 THEN excluded.primary_ignore_generation ELSE "
    "ai_chapter_structures.primary_ignore_generation END,\n"
    "ignore_generation = CASE WHEN ?6 THEN excluded.ignore_generation ELSE "
    "ai_chapter_structures.ignore_generation END,\n"
    "primary_retry = COALESCE(?8, ai_chapter_structures.primary_retry),\n"
    "mood_retry = COALESCE(?9, ai_chapter_structures.mood_retry),\n"
    "mood_backfill = CASE WHEN ?6 THEN 0 ELSE ai_chapter_structures.mood_backfill END,\n"
    "mood_refresh_pending = CASE WHEN ?6 THEN ?11 ELSE ai_chapter_structures.mood_refresh_pending "
    "END";

// 1 when the part failed, 0 when done, none when it was not run.
std::optional<std::int64_t> retry_value(const PartOutcome& outcome) {
  // The empty value for a part that was not run lets the COALESCE in kSaveSql keep the stored
  // retry flag; a new row gets 0 instead.
  switch (outcome.kind) {
    case PartOutcome::Kind::Done:
      return 0;
    case PartOutcome::Kind::Failed:
      return 1;
    case PartOutcome::Kind::NotRun:
      break;
  }
  return std::nullopt;
}

// An automatic span of an older reading is still in the result.
bool refresh_still_pending(const StructureInput& input, const StructureResult& result) {
  // A save can keep this flag up or clear it, but never raises it. A span without a reaction
  // version counts as version 0.
  if (!input.mood_refresh_pending) return false;
  return std::ranges::any_of(result.stages, [](const ChapterStage& stage) {
    return std::ranges::any_of(stage.moods, [](const MoodSpan& span) {
      return !span.manual && span.reaction_version.value_or(0) == 0;
    });
  });
}

// Moods are left out of the comparison because they are what a moods-only result may change.
bool same_frame(const ChapterStage& a, const ChapterStage& b) {
  return a.title == b.title && a.start == b.start && a.end == b.end && a.emotion == b.emotion &&
         a.intensity == b.intensity;
}

// A redone main structure needs between min(paragraphs, 3) and min(paragraphs, 7) stages: 2
// paragraphs demand exactly 2 stages, 5 allow 3 to 5, and 20 allow 3 to 7. It is refused outright
// when the input's structure is manual. Ranges are left to stages_are_consistent in gate_passes.
bool shape_holds(const StructureInput& input, const StructureResult& result) {
  const auto& stages = result.stages;
  if (result.primary.is_done()) {
    const std::size_t paragraphs = input.paragraphs.paragraph_count();
    if (input.manual || stages.size() < std::min<std::size_t>(paragraphs, 3) ||
        stages.size() > std::min<std::size_t>(paragraphs, 7))
      return false;
    return std::ranges::all_of(
        stages, [](const ChapterStage& s) { return is_clean_label(s.title, kMaxStageTitle); });
  }
  // Only the moods: the stages must be the input's own, or the one untitled
  // stage that moods of a chapter without stages are hung on.
  if (stages.size() == 1 && stages[0].title.empty() && input.stages.empty() && !input.manual)
    return true;
  return std::ranges::equal(stages, input.stages, same_frame);
}

// The author's own spans come through the analysis unchanged.
bool manual_spans_kept(const StructureInput& input, const StructureResult& result) {
  std::vector<MoodSpan> manual;
  for (const auto& stage : input.stages)
    for (const auto& span : stage.moods)
      if (span.manual == true) manual.push_back(span);
  // The input's manual spans are fitted onto a copy of the new stages, giving what each stage
  // should hold. The comparison below takes all moods of a fitted stage, so it relies on
  // fit_mood_spans replacing the copied moods and keeping the stage count.
  auto fitted = result.stages;
  fit_mood_spans(fitted, std::move(manual));
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    std::vector<MoodSpan> own;
    for (const auto& span : result.stages[i].moods)
      if (span.manual == true) own.push_back(span);
    if (own != fitted[i].moods) return false;
  }
  return true;
}

// With neither part done the stages are not written over a stored row, so there is nothing to test
// and the retry flags can still be saved.
bool gate_passes(const StructureInput& input, const StructureResult& result) {
  if (!result.primary.is_done() && !result.mood.is_done()) return true;
  return shape_holds(input, result) &&
         stages_are_consistent(normalize_newlines(input.content), result.stages) &&
         manual_spans_kept(input, result);
}

// The stages the new ones inherit frame ids from: the stored structure
// carried onto the input's text when the main structure was redone (the
// input's own stages may be none when the carry failed earlier).
std::expected<std::vector<ChapterStage>, AppError> frame_sources(db::Connection& conn,
                                                                 const StructureInput& input,
                                                                 const StructureResult& result) {
  if (!result.primary.is_done()) return input.stages;
  auto stored = read_chapter_stages(conn, input.chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // A missing row or a failed carry is no error: both fall through to the input's own stages.
  if (*stored) {
    if (auto carried =
            reanchor_stages((*stored)->source_text, input.content, (*stored)->stages_json, true))
      return std::move(*carried);
  }
  return input.stages;
}

}  // namespace

std::expected<bool, AppError> load_chapter_for_structure(const StructureInput& input,
                                                         db::Connection& conn) {
  struct Row {
    std::string content;
    bool manual;
    std::int64_t generation;
    std::int64_t edit_version;
  };
  auto row = db::query_one(
      conn, kCurrentSql,
      [](const db::Statement& r) {
        return Row{r.text(0), r.int64(1) != 0, r.int64(2), r.int64(3)};
      },
      input.chapter_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return false;
  const Row& now = **row;
  return now.manual == input.manual && now.generation == input.ignore_generation &&
         now.edit_version == input.edit_version &&
         same_letters_and_digits(now.content, input.content);
}

bool structure_input_is_current(const BookRead& book, const StructureInput& input) {
  return book([&](db::Connection& conn) {
    auto current = load_chapter_for_structure(input, conn);
    return current && *current;
  });
}

std::expected<bool, AppError> save_chapter_structure(db::Connection& conn,
                                                     const StructureInput& input,
                                                     const StructureResult& result) {
  const bool primary_done = result.primary.is_done();
  const bool mood_done = result.mood.is_done();
  const bool any_done = primary_done || mood_done;
  const bool refresh_pending = refresh_still_pending(input, result);
  // Tested before the transaction opens, so a result that breaks the gate never touches the
  // database.
  if (!gate_passes(input, result))
    return std::unexpected(AppError::ai(std::string(kSaveRangeText)));

  // The optimistic check reads before the write; a deferred frame would fail
  // as busy on its lock upgrade when another connection wrote in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // The check is repeated inside the transaction, so that no other connection can change the
  // chapter between this read and the upsert.
  auto current = load_chapter_for_structure(input, conn);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!*current) return false;

  // This text reaches the table only when a chapter without a row gets its first one and no part
  // is done; with ?10 at 0 an existing row keeps its stages.
  std::string stages_text = "null";
  if (any_done) {
    auto copy = result.stages;
    auto old = frame_sources(conn, input, result);
    if (!old) return std::unexpected(std::move(old.error()));
    if (auto carried = carry_frame_ids(conn, *old, copy); !carried)
      return std::unexpected(std::move(carried.error()));
    auto written = serialize_chapter_stages(copy);
    if (!written) return std::unexpected(AppError::ai(std::move(written.error())));
    stages_text = std::move(*written);
  }
  // The arguments follow the placeholders ?1 to ?11 in order. With the main structure done and the
  // moods failed, ?5 and ?10 are 1, ?6 is 0, ?8 is 0 and ?9 is 1: the stages and the primary
  // columns are replaced, mood_retry becomes 1 and analysis_source stays.
  auto saved =
      db::execute(conn, kSaveSql, input.chapter_id, std::string_view(input.content),
                  std::string_view(stages_text), input.manual ? 1 : 0, primary_done ? 1 : 0,
                  mood_done ? 1 : 0, input.ignore_generation, retry_value(result.primary),
                  retry_value(result.mood), any_done ? 1 : 0, refresh_pending ? 1 : 0);
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Read at once, since a later write on this connection would replace the count. It is 0 when the
  // SELECT in kSaveSql finds no chapter of draft 1.
  const bool written = conn.changes() == 1;
  if (written) {
    // Runs before the commit, so the row and the change status are stored together or not at all.
    if (auto status = refresh_change_status(conn, input.chapter_id); !status)
      return std::unexpected(std::move(status.error()));
  }
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  return written;
}

std::expected<void, AppError> carry_frame_ids(db::Connection& conn,
                                              const std::vector<ChapterStage>& old_stages,
                                              std::vector<ChapterStage>& new_stages) {
  std::vector<const ChapterStage*> candidates;
  for (const auto& old : old_stages) {
    if (!old.frame_id || old.title.empty()) continue;
    // An id that a new stage already carries is not offered again, which would give two stages the
    // same frame.
    const bool in_use = std::ranges::any_of(
        new_stages, [&](const ChapterStage& s) { return s.frame_id == old.frame_id; });
    if (!in_use) candidates.push_back(&old);
  }
  const auto take_first = [&](ChapterStage& receiver, auto&& matches) {
    // Takes the first match in the order of the old stages and removes it, so each old id is
    // handed out at most once. A slot key the receiver already has is kept.
    auto it = std::ranges::find_if(candidates, [&](const ChapterStage* c) { return matches(*c); });
    if (it == candidates.end()) return;
    receiver.frame_id = (*it)->frame_id;
    if (!receiver.slot_key) receiver.slot_key = (*it)->slot_key;
    candidates.erase(it);
  };
  // Only stages that were receivers to begin with take part in the passes.
  std::vector<ChapterStage*> receivers;
  for (auto& stage : new_stages)
    if (!stage.title.empty() && !stage.frame_id) receivers.push_back(&stage);
  // Each pass visits all receivers before a weaker rule starts. If old "Opening" covers 0 to 10
  // and the new stages are "Arrival" from 0 and "Opening" from 10, the title pass gives the id to
  // the second; going stage by stage, the range rule would have given it to "Arrival".
  const auto pass = [&](auto&& matches) {
    for (ChapterStage* r : receivers)
      if (!r->frame_id) take_first(*r, [&](const ChapterStage& c) { return matches(*r, c); });
  };
  // The receiver's key must be present, or two missing keys would compare as equal.
  pass([](const ChapterStage& r, const ChapterStage& c) {
    return r.slot_key && c.slot_key == r.slot_key;
  });
  pass([](const ChapterStage& r, const ChapterStage& c) { return c.title == r.title; });
  // The range end is exclusive: an old stage from 10 to 20 matches a new start of 10 or 19, but
  // not 20.
  pass([](const ChapterStage& r, const ChapterStage& c) {
    return c.start <= r.start && r.start < c.end;
  });
  // Titled stages that no pass matched get a fresh id of 16 random bytes, written as 32 lowercase
  // hex digits. Untitled stages stay without one.
  for (ChapterStage* r : receivers) {
    if (r->frame_id) continue;
    auto id = db::query_one(conn, "SELECT lower(hex(randomblob(16)))",
                            [](const db::Statement& row) { return row.text(0); });
    if (!id) return std::unexpected(std::move(id.error()));
    r->frame_id = std::move(**id);
  }
  return {};
}

}  // namespace quillstead::ai::structure
