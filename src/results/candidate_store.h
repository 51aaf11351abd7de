// The candidate store: folds the items the extraction read from one chapter
// into `ai_candidates` and `ai_candidate_sources`. Everything here runs in
// the chapter's write transaction, which the caller opens and closes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/candidates.h"
#include "results/analysed_chapter.h"
#include "results/evidence.h"
#include "results/locate_candidates.h"

namespace quillstead::ai::results {

// `items` all belong to `chapter` and come sorted by start, then end.
std::expected<void, AppError> save_extracted_candidates(db::Connection& conn,
                                                        const AnalysedChapter& chapter,
                                                        std::span<const SourceItem> items);

std::expected<void, AppError> insert_candidate_source(db::Connection& conn,
                                                      std::int64_t candidate_id,
                                                      const SourceItem& item);

// Same setting: equal names whatever the types, or the same type and a name
// of one among the names and aliases of the other.
bool candidate_matches_found(const lore::Candidate& candidate, const lore::Found& found);

lore::Found candidate_as_found(const lore::Candidate& candidate);

// Baseline texts of the analysed live chapters of the main draft, by id.
std::expected<std::vector<AnalysedText>, AppError> load_analysed_chapter_texts(
    db::Connection& conn);

}  // namespace quillstead::ai::results
