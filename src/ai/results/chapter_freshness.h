// Whether a chapter still holds the text a run analysed: every phase asks
// this before it stores anything, since the author keeps editing, deleting
// and ignoring chapters while the model works. Punctuation, spacing and line
// breaks alone never make a chapter stale.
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

namespace quillstead::ai::results {

// The codes the run keeps with stale chapters and results.
enum class Freshness : std::uint8_t {
  Current = 0,
  Ignored = 1,  // an edit was ignored since, or the chapter reads as the ignored version
  Changed = 2,  // gone, or its letters and digits differ from the analysed text
};

int freshness_code(Freshness freshness);

// With `skip_ignored_test` the ignored-edit text is not compared; the
// extraction always passes it clear.
std::expected<Freshness, AppError> load_chapter_with_ignore(db::Connection& conn,
                                                            std::int64_t chapter_id,
                                                            std::string_view analysed_text,
                                                            std::int64_t ignore_generation,
                                                            bool skip_ignored_test = false);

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
