// The one write path of chapter text: read the live chapter, decide whether
// the text really changed, keep the old text as an automatic snapshot when
// the rule asks for one, write text, word count and script lines, and bring
// the chapter's card mentions and foreshadow anchors into step.
//
// Every function runs inside the caller's write transaction on the open
// book's connection and never begins or commits one, so a failure anywhere
// leaves neither the snapshot nor the text behind once the caller rolls back.
// None of them adds to the writing log or touches the AI change state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/script_line.h"
#include "writing/anchor_carry.h"  // ClearedAnchor, only passed through here

namespace quillstead::writing {

// What the write path needs of a live chapter. `word_count` is the stored
// count and may be stale.
struct LiveChapterText {
  std::string content;
  std::int64_t word_count = 0;
  std::int64_t draft_id = 0;
  std::optional<std::string> script_lines;  // none: the column is NULL
};

// Snapshot reasons and how many of each a chapter keeps.
inline constexpr std::string_view kAutoSnapshotReason = "auto";
inline constexpr std::string_view kAiContinueSnapshotReason = "ai_continue";
inline constexpr int kAutoSnapshotsKept = 30;
inline constexpr int kAiContinueSnapshotsKept = 20;

inline constexpr std::string_view kScriptLinesUnsaved = "无法保存这一集的场次格式";

// ChapterNotFound when the chapter is not live (missing, soft-deleted, or of
// a deleted draft).
std::expected<LiveChapterText, AppError> load_live_chapter_text(db::Connection& conn,
                                                                std::int64_t chapter_id);

// The stored form of a line list: a compact JSON array, "[]" when empty.
std::expected<std::string, AppError> serialize_script_lines(
    const std::vector<script::ScriptLine>& lines);

// A drop of 200 words or more, or of more than half of at least 20 words.
bool snapshot_forced_by_shrink(std::int64_t old_word_count, std::int64_t new_word_count);

// Whether chapter ?1 has an 'auto' snapshot younger than ?2 (a time
// modifier such as "-10 minutes"). UTC texts of one fixed form compare as
// times; strict, so a snapshot of exactly ten minutes ago no longer holds the
// window.
inline constexpr std::string_view kRecentAutoSnapshotQuery =
    "SELECT EXISTS(SELECT 1 FROM snapshots WHERE chapter_id = ?1 AND reason = 'auto' "
    "AND created_at > strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?2))";

// Keeps `old_state` as an 'auto' snapshot when forced, or when its text is not
// blank and the chapter has no 'auto' snapshot younger than ten minutes.
std::expected<void, AppError> auto_snapshot(db::Connection& conn, std::int64_t chapter_id,
                                            const LiveChapterText& old_state, bool forced);

// Stores the state's content and script lines under `reason`, then keeps only
// the chapter's newest `keep` snapshots of that reason.
std::expected<void, AppError> insert_snapshot_and_prune(db::Connection& conn,
                                                        std::int64_t chapter_id,
                                                        const LiveChapterText& state,
                                                        std::string_view reason, int keep);

// Writes the row (none for `script_lines_json` writes NULL) and, when the text
// itself changed, re-indexes mentions and carries the anchors. `cleared` is
// always a list, possibly empty: only the card rename hands over none.
std::expected<void, AppError> store_chapter_text(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view old_text,
                                                 std::string_view new_text, std::int64_t word_count,
                                                 std::optional<std::string_view> script_lines_json,
                                                 std::span<const ClearedAnchor> cleared);

// The whole write of a screenplay chapter (`lines` empty for a chapter
// without lines). `old_state` was loaded in the same transaction. An
// unchanged text with unchanged lines writes at most a corrected word count.
std::expected<void, AppError> write_chapter_text(db::Connection& conn, std::int64_t chapter_id,
                                                 const LiveChapterText& old_state,
                                                 std::string_view new_text,
                                                 const std::vector<script::ScriptLine>& lines,
                                                 bool forced_snapshot,
                                                 std::span<const ClearedAnchor> cleared);

}  // namespace quillstead::writing
