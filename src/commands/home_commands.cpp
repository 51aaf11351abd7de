/*
 * Answers the mention counts of the open book as one JSON object. The count runs inside
 * on_checked_book, and a failure there becomes the command's failure.
 */
#include "commands/home_commands.h"

#include <string>

#include "overview/mention_counts.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// {"<card id>": count} for every card named at least once.
CommandResult mention_counts(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [](work::OpenBook& book) -> CommandResult {
    auto counts = overview::count_mentions(book.conn);
    if (!counts) return lib::fail(counts.error());
    json::OrderedJson out = json::OrderedJson::object();
    // JSON keys are strings, so card 12 counted 3 times becomes "12": 3. A repeated id would
    // overwrite the earlier count.
    for (const auto& c : *counts) out[std::to_string(c.entity_id)] = c.count;
    return out;
  });
}

}  // namespace

void register_home_commands(lib::CommandTable& table) {
  table.add("mention_counts", &mention_counts);
}

}  // namespace quillstead::commands
