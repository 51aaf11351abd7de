/*
 * Loads, saves, moves and removes a chapter's frame notes. Load, move and remove share one check
 * that reads the note first and the chapter's stages second, and answers with the note itself.
 * Saving skips that check and hands the draft id to the upsert. Move and remove open their
 * transaction before the first read, and each early return leaves before the commit, so a refused
 * step commits nothing.
 */
#include "context/frame_note_edits.h"

#include <algorithm>
#include <string>

#include "structure/chapter_analysis.h"

namespace quillstead::context {
namespace {

using frame_notes::FrameNote;

// An unexpected value converts to an expected of any value type, so the same helper serves
// functions that return notes and functions that return nothing.
std::unexpected<AppError> fail(std::string_view text) {
  return std::unexpected(AppError::ai(std::string(text)));
}

// The chapter's current stages (none without a structure), for a live
// chapter of the draft only.
std::expected<std::vector<ai::structure::ChapterStage>, AppError> current_stages(
    db::Connection& conn, std::int64_t draft_id, std::int64_t chapter_id) {
  auto analysis = ai::structure::load_chapter_analysis(conn, chapter_id);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  // A chapter that loads but belongs to another draft is answered as not found, so its stages
  // never reach the caller.
  if (analysis->draft_id != draft_id) return std::unexpected(AppError::chapter_not_found());
  // The inner move lets value_or move the vector out instead of copying it; analysis is local and
  // is not read again.
  return std::move(analysis->stage_view.stages)
      .value_or(std::vector<ai::structure::ChapterStage>{});
}

// The order of checks decides the message: a missing note is reported before the chapter or its
// draft is looked at, and only a note that exists can be refused as framed.
std::expected<FrameNote, AppError> detached_note(db::Connection& conn, std::int64_t draft_id,
                                                 std::int64_t chapter_id,
                                                 std::string_view frame_id) {
  auto note = frame_notes::read_frame_note(conn, chapter_id, frame_id);
  if (!note) return std::unexpected(std::move(note.error()));
  if (!*note) return fail(kNoteGone);
  auto stages = current_stages(conn, draft_id, chapter_id);
  if (!stages) return std::unexpected(std::move(stages.error()));
  // Either sign is enough to refuse: a stored position, or a titled stage with this frame id. The
  // stages are read afresh because a frame may have gained a stage while the stored note still has
  // no position.
  if ((*note)->position || stage_has_frame(*stages, frame_id)) return fail(kNoteFramed);
  return std::move(**note);
}

}  // namespace

bool stage_has_frame(const std::vector<ai::structure::ChapterStage>& stages,
                     std::string_view frame_id) {
  // An untitled stage never counts, even when its id matches, and the optional id is tested before
  // it is dereferenced.
  return std::ranges::any_of(stages, [&](const ai::structure::ChapterStage& s) {
    return !s.title.empty() && s.frame_id && *s.frame_id == frame_id;
  });
}

std::expected<FrameNote, AppError> load_detached_frame_note(db::Connection& conn,
                                                            std::int64_t draft_id,
                                                            std::int64_t chapter_id,
                                                            std::string_view frame_id) {
  // No transaction is begun here, so the answer describes the moment of the read. Move and remove
  // therefore repeat the check themselves.
  return detached_note(conn, draft_id, chapter_id, frame_id);
}

std::expected<void, AppError> save_frame_note(db::Connection& conn, std::int64_t draft_id,
                                              std::int64_t chapter_id, const FrameNote& note) {
  // One statement: the draft and liveness checks ride in its SELECT.
  return frame_notes::upsert_frame_note(conn, chapter_id, note, draft_id);
}

std::expected<FrameNote, AppError> move_frame_note(db::Connection& conn, std::int64_t draft_id,
                                                   std::int64_t chapter_id,
                                                   std::string_view frame_id,
                                                   const FrameNote& dest) {
  // IMMEDIATE: the check below must still hold when the rows are written.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto moved = detached_note(conn, draft_id, chapter_id, frame_id);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (auto r = frame_notes::check_frame_note(dest); !r)
    return std::unexpected(std::move(r.error()));
  // Looked up by the target's id, while the moved note was read by `frame_id`; an empty result is
  // normal and means the target has no note yet.
  auto stored = frame_notes::read_frame_note(conn, chapter_id, dest.frame_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // The page's record of the target counts only where the book has none.
  FrameNote target = *stored ? std::move(**stored) : dest;
  auto stages = current_stages(conn, draft_id, chapter_id);
  if (!stages) return std::unexpected(std::move(stages.error()));
  // Source and target must differ: moving "f1" onto "f1" would merge the note into its own row and
  // then delete that row. Without a position, the target must still be a titled stage.
  if (target.frame_id == frame_id ||
      (!target.position && !stage_has_frame(*stages, target.frame_id)))
    return fail(kTargetChanged);
  // A stage's frame without a note takes its title and slot from the stage.
  if (!*stored && !target.position)
    for (const auto& s : *stages)
      if (!s.title.empty() && s.frame_id == target.frame_id) {
        // Only the first matching titled stage is used, and its values replace whatever title and
        // slot the page sent in `dest`.
        target.title = s.title;
        target.slot_key = s.slot_key;
        break;
      }
  // This uses up the moved note, so the delete below goes by the `frame_id` argument instead.
  frame_notes::merge_frame_note(target, std::move(*moved));
  if (auto r = frame_notes::upsert_frame_note(conn, chapter_id, target, draft_id); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = frame_notes::delete_frame_notes(conn, chapter_id, frame_id); !r)
    return std::unexpected(std::move(r.error()));
  // The stored row is the answer: an existing row keeps its own position.
  auto written = frame_notes::read_frame_note(conn, chapter_id, target.frame_id);
  if (!written) return std::unexpected(std::move(written.error()));
  // Leaving here skips the commit, so the source note's delete is not committed when the target
  // row can't be read back.
  if (!*written) return std::unexpected(AppError::chapter_not_found());
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return std::move(**written);
}

std::expected<void, AppError> remove_frame_note(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id,
                                                std::string_view frame_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // The note's content is not used; the call matters for its refusals, made inside the transaction
  // that also deletes.
  auto note = detached_note(conn, draft_id, chapter_id, frame_id);
  if (!note) return std::unexpected(std::move(note.error()));
  if (auto r = frame_notes::delete_frame_notes(conn, chapter_id, frame_id); !r)
    return std::unexpected(std::move(r.error()));
  return tx->commit();
}

}  // namespace quillstead::context
