// The author's note on each writing frame of a chapter (`chapter_frame_notes`)
// and the row operations that the note commands, the stage edits and the
// chapter save share. None of them checks the open book; the caller holds
// its lock. A note's state (planned, attached, detached) is not stored: it
// follows from `position` and from the chapter's current stages.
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

namespace quillstead::frame_notes {

// The one refusal of a note that cannot be stored.
inline constexpr std::string_view kInvalidNote = "框架或目标总长无效，请重新打开这一章。";

struct FrameNote {
  std::string frame_id;
  std::optional<std::string> slot_key;
  std::string title;
  std::optional<std::int64_t> position;  // planned frames only
  std::string note_text;
  std::string note_scope = "partial";  // "full" or "partial"
  std::optional<std::int64_t> target_chars;
  bool note_open = false;
  std::optional<std::int64_t> reserve_rows;
  friend bool operator==(const FrameNote&, const FrameNote&) = default;
};

// The row (chapter, frame) or none.
std::expected<std::optional<FrameNote>, AppError> read_frame_note(db::Connection& conn,
                                                                  std::int64_t chapter_id,
                                                                  std::string_view frame_id);

// Every note of the chapter: null positions first, then by position,
// `updated_at` and frame id. A chapter without notes (or without a row at
// all) gives an empty list.
std::expected<std::vector<FrameNote>, AppError> read_chapter_frame_notes(db::Connection& conn,
                                                                         std::int64_t chapter_id);

// Folds `moved` into `target`: texts joined under a rule, the first known
// length and reserve kept, open when either is; the target keeps its frame.
void merge_frame_note(FrameNote& target, FrameNote moved);

// Deletes the row if there is one; answers how many rows went (0 or 1).
std::expected<std::int64_t, AppError> delete_frame_notes(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view frame_id);

// The note's own checks: a frame id that is not blank, lengths in range, a
// position not below zero. Refuses with kInvalidNote.
std::expected<void, AppError> check_frame_note(const FrameNote& note);

// Insert-or-update by chapter and frame id in one statement, only for a live
// chapter (and, with `draft_id`, only one of that draft); ChapterNotFound
// when nothing was written. An existing row takes a new position only when
// both positions are known and both slot keys are present and equal, so a
// save never turns a framed note into a planned one or moves a frame
// without slot key.
std::expected<void, AppError> upsert_frame_note(db::Connection& conn, std::int64_t chapter_id,
                                                const FrameNote& note,
                                                std::optional<std::int64_t> draft_id = {});

// Moves one note; nothing changes when no note matches.
std::expected<void, AppError> set_frame_position(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view frame_id, std::int64_t position);

// A note scope: "full" or "partial", or an object of one of those keys with
// a null value; fills `out` with the word, answers the problem otherwise.
std::optional<std::string> read_note_scope(const nlohmann::json& v, std::string& out);

// The JSON form: an object of the nine keys in order, null where absent.
nlohmann::ordered_json serialize_frame_note(const FrameNote& note);

// Reads an object (unknown keys left, repeated keys refused by the message
// reader before this) or an array of exactly the nine values; answers the
// problem text otherwise.
std::expected<FrameNote, std::string> deserialize_frame_note(const nlohmann::json& value);

}  // namespace quillstead::frame_notes
