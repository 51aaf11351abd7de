#include "commands/script/script_characters.h"

#include "json/args.h"
#include "script/characters.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/drafts.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult script_characters(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto script_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "scriptId");
  if (!script_id) return lib::fail_text(script_id.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // The draft list is the main file's, whichever draft is open.
    auto main = work::main_file_connection(book);
    if (!main) return lib::fail(main.error());
    auto is_script = work::draft_is_script(**main, *script_id);
    if (!is_script) return lib::fail(is_script.error());
    if (!*is_script) return lib::fail(AppError::script("请选择一份剧本稿"));
    // Only the open draft's episodes are at hand; another one would read as
    // a draft without names.
    if (*script_id != book.draft_id) return lib::fail(AppError::book_changed());
    auto names = script::uncarded_names(book.conn, *script_id);
    if (!names) return lib::fail(names.error());
    return lib::OrderedJson(*names);
  });
}

}  // namespace

void register_script_characters_command(lib::CommandTable& table) {
  table.add("script_characters", script_characters);
}

}  // namespace quillstead::commands
