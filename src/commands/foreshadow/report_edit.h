// The frame of every action on the scan report: the registry edit frame
// without the registry session, whose step first checks that the page read
// the report's current revision and that the book is not stopping. Doing the
// check inside the frame keeps it under the same open-book lock as the edit.
#pragma once

#include <expected>
#include <functional>
#include <optional>

#include "commands/foreshadow/registry/frame.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/history.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

using ReportEditStep =
    std::function<std::expected<void, AppError>(db::Connection&, work::OpenBook&)>;

std::expected<std::optional<UndoToken>, AppError> run_report_edit(session::AppState& state,
                                                                  const session::BookArgs& args,
                                                                  foreshadow::RegistryTableSet set,
                                                                  const ReportEditStep& step);

}  // namespace quillstead::commands
