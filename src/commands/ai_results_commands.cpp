#include "commands/ai_results_commands.h"

#include "ai/results/changes/review_list.h"
#include "ai/results/changes/stale_changes.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The pending detected changes of the whole book, in reading order,
// recomputed first when they are stale. No analysis run exists yet that
// could ask for the stored changes to be taken as they are.
CommandResult ai_changes(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto dirty = ai::results::ai_changes_dirty(book.conn);
    if (!dirty) return lib::fail(dirty.error());
    if (*dirty) {
      if (auto r = ai::results::refresh_ai_changes(book.conn); !r) return lib::fail(r.error());
    }
    auto list = ai::results::list_ai_changes(book.conn);
    if (!list) return lib::fail(list.error());
    auto out = json::OrderedJson::array();
    for (const auto& entry : *list) out.push_back(ai::results::change_review_json(entry));
    return out;
  });
}

}  // namespace

void register_ai_results_commands(lib::CommandTable& table) { table.add("ai_changes", ai_changes); }

}  // namespace quillstead::commands
