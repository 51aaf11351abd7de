// The queue of detected changes that wait for the check phase: pending
// changes without a verdict that the review list shows, whose chapters still
// read as analysed and that no ignored edit covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/chapter_freshness.h"

namespace quillstead::ai::results {

struct ChangeToVerify {
  std::int64_t id = 0;
  std::string name;
  std::string field;
  std::string target;  // empty for a text field
  std::string old_value;
  std::string new_value;
  std::string chapter_title;
  std::string old_quote;
  std::string new_quote;
  std::int64_t chapter_id = 0;
  std::optional<std::int64_t> old_chapter_id;
  std::int64_t ignore_generation = 0;      // of the chapter, 0 without an ignore row
  std::int64_t old_ignore_generation = 0;  // of the old chapter
  bool old_chapter_ignored_clean = false;  // it has an ignored text and reads 'clean'
  friend bool operator==(const ChangeToVerify&, const ChangeToVerify&) = default;
};

// The chapters whose changes are read (of `current_chapter_ids`) and, for a
// run over chosen chapters, the texts it loaded for them: then a chapter's
// extraction baseline must still vouch for that text. A run over the whole
// book has no scope.
struct VerifyScope {
  CurrentChapters current;
  const ChapterSelection* selection = nullptr;
};

// In id order, at most `limit` (none: all). With `retry_only` only the
// changes queued for another check.
std::expected<std::vector<ChangeToVerify>, AppError> load_changes_to_verify(
    db::Connection& conn, const std::optional<VerifyScope>& scope, bool retry_only,
    std::optional<std::size_t> limit);

}  // namespace quillstead::ai::results
