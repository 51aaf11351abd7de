// The note commands' checked steps over the frame-note rows: a note can be
// moved or removed only while it is detached (no position, and no current
// stage of the chapter carries its frame id). Every write here takes only a
// live chapter of the given draft; each runs its check and its write in one
// BEGIN IMMEDIATE, so no other connection writes between them.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "frame_notes/frame_notes.h"
#include "structure/stages.h"

namespace quillstead::context {

inline constexpr std::string_view kNoteGone = "这张便签已经移动或删除。";
inline constexpr std::string_view kNoteFramed = "这张便签已有框架，请重新打开便签列表。";
inline constexpr std::string_view kTargetChanged = "目标框架已变化，请重新选择。";

// A titled stage with this frame id.
bool stage_has_frame(const std::vector<ai::structure::ChapterStage>& stages,
                     std::string_view frame_id);

// The stored note, which must be detached; the chapter must be live and of
// `draft_id` (else ChapterNotFound).
std::expected<frame_notes::FrameNote, AppError> load_detached_frame_note(db::Connection& conn,
                                                                         std::int64_t draft_id,
                                                                         std::int64_t chapter_id,
                                                                         std::string_view frame_id);

// Saves a note the page sent, for a live chapter of `draft_id` only.
std::expected<void, AppError> save_frame_note(db::Connection& conn, std::int64_t draft_id,
                                              std::int64_t chapter_id,
                                              const frame_notes::FrameNote& note);

// Folds the detached note `frame_id` into the target frame and deletes it.
// The target's stored note, when there is one, stands for `dest` whole; a
// target without one must be planned or a current stage. Answers the
// target's note as stored.
std::expected<frame_notes::FrameNote, AppError> move_frame_note(db::Connection& conn,
                                                                std::int64_t draft_id,
                                                                std::int64_t chapter_id,
                                                                std::string_view frame_id,
                                                                const frame_notes::FrameNote& dest);

// Deletes the detached note `frame_id`.
std::expected<void, AppError> remove_frame_note(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id, std::string_view frame_id);

}  // namespace quillstead::context
