// What the architect reads of the novel before it plans: the chapter
// analyses of the chapters its prepared jobs are cut from.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "structure/chapter_analysis.h"

namespace quillstead::screenplay {

// Job by job, each job's source chapter ids in order; a chapter named by two
// jobs is loaded twice. The first failure is the answer and nothing else is
// (ChapterNotFound for a chapter that is no longer live).
std::expected<std::vector<ai::structure::ChapterAnalysis>, AppError> load_analyses_by_ids(
    db::Connection& conn, std::span<const std::vector<std::int64_t>> job_chapter_ids);

}  // namespace quillstead::screenplay
