// The architect job behind "script_architect": under the book lock it checks
// the book, the request and its estimate ticket, reads the chapters to adapt
// and the draft's previous plan, and spends the ticket and the run permit;
// without the lock it has the model propose the next episodes (or reuses an
// architecture the author confirmed); under the lock again it joins the
// answer to the previous plan and fills the people's biographies from the
// setting cards. It writes nothing to the book.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "commands/script/conversion_prep.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "screenplay/plan_record.h"
#include "structure/chapter_analysis.h"

namespace quillstead::commands {

std::expected<screenplay::Proposal, AppError> run_script_architect(
    platform::Shell& shell, std::string_view book_path, std::int64_t active_draft,
    const screenplay::ConversionRequest& request, std::uint64_t ticket, std::uint64_t permit);

// Every chapter the prepared jobs name, once, in order, with its text; a
// chapter that is no longer live is passed over.
std::expected<std::vector<ai::structure::ChapterAnalysis>, AppError> load_source_chapters(
    const PreparedConversion& prepared, db::Connection& novel);

}  // namespace quillstead::commands
