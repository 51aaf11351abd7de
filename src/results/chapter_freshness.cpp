/*
 * Filters a selection down to the chapters whose loaded text and ignore generation still match the
 * book, failing as a whole if one chapter cannot be checked.
 */
#include "results/chapter_freshness.h"

#include <vector>

#include "results/changes/detected_change.h"

namespace quillstead::ai::results {

std::expected<std::optional<CurrentChapters>, AppError> current_chapter_ids(
    db::Connection& conn, const std::optional<ChapterSelection>& selection) {
  if (!selection) return std::nullopt;
  std::set<std::int64_t> current;
  for (const auto& [id, read] : selection->chapters) {
    const std::string_view text = read.text ? std::string_view(*read.text) : std::string_view();
    auto fresh = load_chapter_with_ignore(conn, id, text, read.ignore_generation, false);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // Only a result of 0 counts as current; a chapter with another result is left out without an
    // error.
    if (*fresh == 0) current.insert(id);
  }
  ChangeScope scope = id_set_json(std::move(current));
  return CurrentChapters{std::move(scope.json), std::move(scope.chapters)};
}

}  // namespace quillstead::ai::results
