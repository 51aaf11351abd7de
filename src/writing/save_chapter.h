// Saving a chapter from the editor: the text, a screenplay chapter's line
// records or a novel chapter's edited stage structure, and everything that
// rests on the text, in one transaction: the automatic snapshot, mentions and
// anchors (the write path), clues and setting plans due at the chapter's
// position, the analysis baseline and AI change state, the writing log, and
// the stage view the editor gets back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chapters/word_stats.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/script_line.h"
#include "structure/chapter_analysis.h"
#include "structure/stage_edits.h"
#include "writing/write_path.h"

namespace quillstead::writing {

inline constexpr std::string_view kScriptStageEdit = "剧本不能写入小说主结构";
inline constexpr std::string_view kScriptSourceMoved = "剧本的原文位置已变，暂未写入这次修改";
inline constexpr std::string_view kChapterTextMoved = "这一章已在别处改过，请先载入新的正文";

// What a save leaves behind. A screenplay chapter has status "new" and the
// view without a structure row.
struct ChapterSaveOutcome {
  std::int64_t draft_id = 0;
  std::string content_hash;  // of the text stored now
  bool text_changed = false;
  std::int64_t word_count = 0;
  std::string change_status;  // "new", "modified" or "clean"
  chapters::WordStats stats;
  ai::structure::ChapterStageView stage_view;
};

// The novel half of a save, inside the caller's transaction (never commits).
// `old_state` was loaded in that transaction; `forced` keeps the old text as
// a snapshot whatever the ten-minute rule says (the snapshot restore).
// `draft_words_before`, when known, is the draft's word total before the
// save: a save changes the word count of its own chapter and of no other, so
// the total after it follows without summing the draft.
std::expected<ChapterSaveOutcome, AppError> save_chapter_body(
    db::Connection& conn, std::int64_t chapter_id, const LiveChapterText& old_state,
    std::string_view new_text, bool forced, std::span<const ClearedAnchor> cleared,
    std::optional<std::int64_t> draft_words_before = std::nullopt);

// The stored lines when the JSON is there and reads, else none, brought into
// step with the text. A JSON that does not read is not reported.
std::vector<script::ScriptLine> stored_script_lines(std::string_view text,
                                                    const std::optional<std::string>& json);

// The novel text an episode was adapted from; empty for any other chapter.
std::expected<std::string, AppError> adaptation_source_snapshot(db::Connection& conn,
                                                                std::int64_t chapter_id);

// Refuses new lines whose source range does not fit `source_snapshot` (UTF-16
// units, never inside a surrogate pair), then sets the source fingerprint
// (`ph`) and author-modified mark (`m`) of every scene heading of
// `new_lines` from a comparison with the old scenes of the same id.
std::expected<void, AppError> check_script_sources(std::string_view new_text,
                                                   std::vector<script::ScriptLine>& new_lines,
                                                   std::string_view old_text,
                                                   const std::vector<script::ScriptLine>& old_lines,
                                                   std::string_view source_snapshot);

std::expected<bool, AppError> chapter_has_ai_observations(db::Connection& conn,
                                                          std::int64_t chapter_id);

struct SaveChapterRequest {
  std::int64_t chapter_id = 0;
  std::string content;
  // The content hash of the stored text the editor built `content` on; the
  // command always sends one, callers inside the back end may go without.
  std::optional<std::string> expected_hash;
  std::optional<std::vector<script::ScriptLine>> script_lines;
  std::optional<ai::structure::ContinueStageWrite> stage_edit;
  std::vector<ClearedAnchor> cleared;
};

// The whole save in one IMMEDIATE transaction of its own: committed on
// success, rolled back on any failure, so a refused save leaves the book as
// it was. A save whose expected hash is not that of the stored text was made
// on an older text and is refused with kChapterTextMoved before anything is
// written.
std::expected<ChapterSaveOutcome, AppError> save_chapter(db::Connection& conn,
                                                         SaveChapterRequest request);

}  // namespace quillstead::writing
