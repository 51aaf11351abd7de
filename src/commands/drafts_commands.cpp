#include "commands/drafts_commands.h"

#include "commands/app_state.h"
#include "work/connection.h"
#include "work/listing.h"
#include "work/paths.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The listing reads the book file itself, also while a companion draft is
// current, under the open-book lock from the first check to the answer.
CommandResult drafts_list(CommandContext& ctx) {
  auto book_path = platform::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  auto& state = ctx.shell.state<AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto& book = state.book_slot.value;
  if (!book) return lib::fail(AppError::no_book_open());
  if (!work::same_path_components(*book_path, book->path.native()))
    return lib::fail(AppError::book_changed());
  auto conn = work::open_work_readonly(book->path);
  if (!conn) return lib::fail(conn.error());
  auto listing = work::resolve_draft_files(*conn, book->path);
  if (!listing) return lib::fail(listing.error());
  return nlohmann::json(work::draft_state_json(*listing));
}

}  // namespace

void register_drafts_commands(lib::CommandTable& table) { table.add("drafts_list", &drafts_list); }

}  // namespace quillstead::commands
