/*
 * Answers two queries about one setting card without changing the book. Each handler reads its
 * arguments, then loads from the book's connection inside on_checked_book and turns the result
 * into JSON. The handlers share no state, and the first load that fails ends the command with its
 * error.
 */
#include "commands/lore/card_view_commands.h"

#include <unordered_map>

#include "chapters/catalogue.h"
#include "json/args.h"
#include "lore/card_reader.h"
#include "lore/draft_fields.h"
#include "overview/entity_appearances.h"
#include "session/book_access.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult entity_appearances(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto entity = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!entity) return lib::fail_text(entity.error());
  // Optional here, unlike in entity_draft_fields: without a draft the loader gets an empty
  // optional and the call is still valid.
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto list = overview::load_entity_appearances(book.conn, *entity, *draft);
    if (!list) return lib::fail(list.error());
    return overview::entity_appearances_json(*list);
  });
}

CommandResult entity_draft_fields(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto entity = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!entity) return lib::fail_text(entity.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Only that the draft is live matters: both kinds are read alike.
    if (auto live = work::draft_is_script(book.conn, *draft); !live) return lib::fail(live.error());
    auto card = lore::load_entity_card(book.conn, *entity, true);
    if (!card) return lib::fail(card.error());
    auto chapters = chapters::find_live_chapters(book.conn, *draft);
    if (!chapters) return lib::fail(chapters.error());
    std::unordered_map<std::int64_t, std::size_t> position;
    // Maps each chapter id to its place in the draft's list, so that fields can be placed by
    // chapter order rather than by id. Chapters with ids 40 and 12, in that order, give 40 → 0 and
    // 12 → 1. Chapters outside the list have no entry.
    for (std::size_t i = 0; i < chapters->size(); ++i) position.emplace((*chapters)[i].id, i);
    return lore::draft_fields_json(lore::draft_fields(card->fields, position));
  });
}

}  // namespace

void register_card_view_commands(lib::CommandTable& table) {
  table.add("entity_appearances", &entity_appearances);
  table.add("entity_draft_fields", &entity_draft_fields);
}

}  // namespace quillstead::commands
