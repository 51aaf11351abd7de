/*
 * Loads the analyses one chapter at a time into one flat list, so job boundaries are not kept:
 * jobs {3, 5} and {5} give the analyses of 3, 5, 5.
 */
#include "screenplay/architect_lookups.h"

#include <utility>

namespace quillstead::screenplay {

std::expected<std::vector<ai::structure::ChapterAnalysis>, AppError> load_analyses_by_ids(
    db::Connection& conn, std::span<const std::vector<std::int64_t>> job_chapter_ids) {
  std::vector<ai::structure::ChapterAnalysis> out;
  for (const auto& ids : job_chapter_ids)
    for (auto id : ids) {
      auto analysis = ai::structure::load_chapter_analysis(conn, id);
      if (!analysis) return std::unexpected(std::move(analysis.error()));
      out.push_back(std::move(*analysis));
    }
  return out;
}

}  // namespace quillstead::screenplay
