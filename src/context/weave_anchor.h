// The weave anchor of one chapter: which telling of the story weave the
// chapter narrates, at which plot slot, and the slots the author marked done
// or not done. The slot keys are the page's own texts, kept unread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::context {

inline constexpr std::string_view kProgressUnreadable = "情节槽进度读取失败。";

struct Anchor {
  std::string occurrence_id;
  std::optional<std::string> slot_id;
  bool author = true;
  std::vector<std::string> done_slots;
  std::vector<std::string> undone_slots;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Progress {
  std::vector<std::string> done_slots;
  std::vector<std::string> undone_slots;
  friend bool operator==(const Progress&, const Progress&) = default;
};

// {"doneSlots": [...], "undoneSlots": [...]} (other keys ignored, a key twice
// refused) or [[done...], [undone...]] with at most two arrays; white space
// around the value only. Failure: StoryWeave kProgressUnreadable.
std::expected<Progress, AppError> parse_progress(std::string_view text);

// {"doneSlots":[...],"undoneSlots":[...]}, the lists as given.
std::string progress_text(const std::vector<std::string>& done,
                          const std::vector<std::string>& undone);

// Fails with ChapterNotFound unless `chapter_id` is a live chapter of the draft.
std::expected<void, AppError> check_draft_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                  std::int64_t draft_id);

// Sets (or, with none, clears) the chapter's anchor in one BEGIN IMMEDIATE:
// the chapter and the telling are checked against the state the upsert
// writes to. A telling the weave does not have: StoryWeave "讲述对应已失效。".
std::expected<void, AppError> write_weave_anchor(db::Connection& conn, std::int64_t draft_id,
                                                 std::int64_t chapter_id,
                                                 const std::optional<Anchor>& anchor);

// None when the chapter has no anchor row.
std::expected<std::optional<Anchor>, AppError> load_weave_anchor(db::Connection& conn,
                                                                 std::int64_t chapter_id);

}  // namespace quillstead::context
