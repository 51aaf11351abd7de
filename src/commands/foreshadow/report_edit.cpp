#include "commands/foreshadow/report_edit.h"

#include "foreshadow_scan/report/report_reader.h"

namespace quillstead::commands {

std::expected<std::optional<UndoToken>, AppError> run_report_edit(session::AppState& state,
                                                                  const session::BookArgs& args,
                                                                  foreshadow::RegistryTableSet set,
                                                                  const ReportEditStep& step) {
  const RegistryEditArgs frame{args.book_path, args.active_draft, std::nullopt};
  return run_registry_edit(
      state, frame, set, [&](db::Connection& conn) -> std::expected<void, AppError> {
        // The frame holds book_slot while its step runs, and has checked
        // that the slot holds the page's book.
        work::OpenBook& book = *state.book_slot.value;
        if (auto current = ai::foreshadow::check_report_revision(book, conn); !current)
          return current;
        return step(conn, book);
      });
}

}  // namespace quillstead::commands
