// The chosen chapters of a run and those of them that still hold the text
// the run loaded (`load_chapter_with_ignore`): every phase asks before it
// stores anything, since the author keeps editing while the model works.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/analysed_chapter.h"

namespace quillstead::ai::results {

// A chapter's text and ignore generation as a run read them.
struct ChapterRead {
  std::shared_ptr<const std::string> text;
  std::int64_t ignore_generation = 0;
};

// The author's chosen chapters of a run; a run over the whole book has none.
struct ChapterSelection {
  std::unordered_map<std::int64_t, ChapterRead> chapters;
  std::string ids_json;  // the chosen ids as a compact JSON array
};

struct CurrentChapters {
  std::string ids_json;
  std::set<std::int64_t> ids;
};

// The chosen chapters that still read as loaded; none without a selection
// (no filter).
std::expected<std::optional<CurrentChapters>, AppError> current_chapter_ids(
    db::Connection& conn, const std::optional<ChapterSelection>& selection);

}  // namespace quillstead::ai::results
