// The author's notes per chapter and writing frame (`chapter_frame_notes`),
// as far as stage edits touch them: merging the notes of merged stages and
// moving a note's position.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::structure {

struct FrameNote {
  std::string frame_id;
  std::optional<std::string> slot_key;
  std::string title;
  std::optional<std::int64_t> position;
  std::string note_text;
  std::string note_scope = "partial";  // "full" or "partial"
  std::optional<std::int64_t> target_chars;
  bool note_open = false;
  std::optional<std::int64_t> reserve_rows;
  friend bool operator==(const FrameNote&, const FrameNote&) = default;
};

std::expected<std::optional<FrameNote>, AppError> load_frame_note(db::Connection& conn,
                                                                  std::int64_t chapter_id,
                                                                  std::string_view frame_id);

// Appends the source's text under a rule; the target keeps its identity.
void merge_frame_note(FrameNote& target, FrameNote source);

std::expected<std::int64_t, AppError> delete_frame_notes(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view frame_id);

// Insert-or-update by chapter and frame id, only for a live chapter.
std::expected<void, AppError> save_frame_note(db::Connection& conn, std::int64_t chapter_id,
                                              const FrameNote& note);

// Moves one note; nothing changes when no note matches.
std::expected<void, AppError> set_frame_position(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view frame_id, std::int64_t position);

}  // namespace quillstead::ai::structure
