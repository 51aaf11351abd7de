// The records of the novel chapters an architect request shows the model:
// each chapter's paragraphs as every line feed splits its text (empty ones
// included, as the prompt numbers them) and the first paragraph the draft's
// episodes have not converted yet.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/chapter_info.h"
#include "structure/chapter_analysis.h"

namespace quillstead::commands {

// `draft` is the screenplay draft's connection, `novel` the book file's.
std::expected<std::vector<script::ChapterInfo>, AppError> collect_source_ranges(
    db::Connection& draft, db::Connection& novel, std::int64_t draft_id,
    const std::vector<ai::structure::ChapterAnalysis>& chapters);

}  // namespace quillstead::commands
