/*
 * Answers two commands by reading their arguments, entering the checked book and handing the work
 * to the writing module. The list a preview gives out carries the same three keys that the apply
 * command reads back from its "changes" argument, so the two JSON converters here must be kept in
 * step. Argument errors are answered before the book is entered; errors met inside it leave
 * through lib::fail.
 */
#include "commands/writing/numbering_commands.h"

#include "convert/run_state.h"
#include "json/fields.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "writing/numbering.h"

namespace quillstead::commands {

using session::on_checked_book;
using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lib::Json;
using lib::OrderedJson;
using writing::TitleChange;

OrderedJson title_changes_json(const std::vector<TitleChange>& changes) {
  // Set to an array before the loop, so that an empty plan is answered as [] and not as null.
  OrderedJson out = OrderedJson::array();
  for (const auto& c : changes)
    out.push_back({{"chapterId", c.chapter_id}, {"before", c.before}, {"after", c.after}});
  return out;
}

std::expected<std::vector<TitleChange>, std::string> read_title_changes(const Json& v) {
  static const json::Field<TitleChange> kFields[] = {
      json::field<&TitleChange::chapter_id>("chapterId"),
      json::field<&TitleChange::before>("before"),
      json::field<&TitleChange::after>("after"),
  };
  return json::read_records<TitleChange>(v, "struct TitleChange", kFields,
                                         {.closed = true, .sequence = true});
}

CommandResult preview_chapter_numbering(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    auto plan = writing::plan_chapter_numbering(open.conn, args->active_draft);
    if (!plan) return lib::fail(plan.error());
    return title_changes_json(*plan);
  });
}

CommandResult apply_chapter_numbering(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  struct Changes {
    std::vector<TitleChange> changes;
    bool undo = false;
  };
  static const json::Field<Changes> kFields[] = {
      json::field_with<&Changes::changes>("changes", read_title_changes),
      json::field<&Changes::undo>("undo"),
  };
  // ctx.args is read a second time: read_book_args took the book and draft from it, this takes the
  // command's own fields. Both must succeed before the book is entered.
  auto more = json::read_args<Changes>(ctx.args, ctx.name, kFields);
  if (!more) return lib::fail_text(more.error());

  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // Asked in the same callback as the write and ahead of it, so that a busy draft is refused
    // with no title changed.
    if (auto busy = convert::busy_draft_error(open, args->active_draft))
      return lib::fail(std::move(*busy));
    if (auto r = writing::apply_chapter_numbering(open.conn, args->active_draft, more->changes,
                                                  more->undo);
        !r)
      return lib::fail(r.error());
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

void register_numbering_commands(lib::CommandTable& table) {
  table.add("preview_chapter_numbering", &preview_chapter_numbering);
  table.add("apply_chapter_numbering", &apply_chapter_numbering);
}

}  // namespace quillstead::commands
