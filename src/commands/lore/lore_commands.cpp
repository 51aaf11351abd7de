/*
 * Answers the page's requests to list the cards, read one card and create one. Each handler reads
 * its arguments first and returns a text failure for a bad one, then works on the open book inside
 * result_on_checked_book, and only after that callback turns the value or the AppError into its
 * answer. Listing can also reach a draft other than the active one, over a connection of its own.
 * Creation alone is registered through announcing_lore, since the two reads change no card names.
 */
#include "commands/lore/lore_commands.h"

#include <algorithm>

#include "commands/lore/lore_events.h"
#include "commands/work/on_book.h"
#include "json/args.h"
#include "lore/card_reader.h"
#include "lore/card_types.h"
#include "lore/catalogue.h"
#include "lore/create_card.h"
#include "lore/entity_schema.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/drafts.h"

namespace quillstead::commands {

using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lore::EntitySummary;
using Catalogue = std::expected<std::vector<EntitySummary>, AppError>;

// Another draft's cards, read from a private read-only connection: the book
// file for its primary draft, else the draft's companion file.
Catalogue other_draft_catalogue(const work::OpenBook& open, std::int64_t draft_id) {
  auto book = work::open_work_readonly(open.path);
  if (!book) return std::unexpected(std::move(book.error()));
  // Only the failure of this check is used; what it returns on success is not looked at.
  if (auto live = work::draft_is_script(*book, draft_id); !live)
    return std::unexpected(std::move(live.error()));
  auto primary = work::primary_draft_id(*book);
  if (!primary) return std::unexpected(std::move(primary.error()));
  if (*primary == draft_id) return lore::load_entity_catalogue(*book);
  auto files = work::list_draft_files(*book);
  if (!files) return std::unexpected(std::move(files.error()));
  // The primary draft was answered above, so this looks only for a draft with a file of its own.
  // An id without an entry ends as draft_not_found, not as an empty list.
  auto file = std::find_if(files->begin(), files->end(),
                           [&](const work::DraftFile& f) { return f.draft_id == draft_id; });
  if (file == files->end()) return std::unexpected(lore::draft_not_found());
  auto companion = work::open_draft_file(*book, open.path, *file);
  if (!companion) return std::unexpected(std::move(companion.error()));
  return lore::load_entity_catalogue(*companion);
}

CommandResult list_entities(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto catalogue = result_on_checked_book(ctx, *args, [&](work::OpenBook& book) -> Catalogue {
    // `draft` is an optional inside an expected: !*draft means no draftId was given, **draft is
    // the id. With draft 4 active, a missing draftId or 4 reads the connection already open, while
    // 7 goes to other_draft_catalogue.
    return !*draft || **draft == args->active_draft ? lore::load_entity_catalogue(book.conn)
                                                    : other_draft_catalogue(book, **draft);
  });
  if (!catalogue) return lib::fail(catalogue.error());
  return lore::entity_catalogue_json(*catalogue);
}

CommandResult get_entity(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return lib::fail_text(id.error());
  auto card = result_on_checked_book(ctx, *args, [&](work::OpenBook& book) {
    return lore::load_entity_card(book.conn, *id, true);
  });
  if (!card) return lib::fail(card.error());
  return lore::serialize_entity_card(*card);
}

CommandResult create_entity(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto kind = json::required_arg<std::string>(ctx.args, ctx.name, "kind");
  if (!kind) return lib::fail_text(kind.error());
  auto name = json::required_arg<std::string>(ctx.args, ctx.name, "name");
  if (!name) return lib::fail_text(name.error());
  auto card = result_on_checked_book(ctx, *args, [&](work::OpenBook& book) {
    return lore::create_entity(book.conn, *kind, *name);
  });
  if (!card) return lib::fail(card.error());
  return lore::serialize_entity_card(*card);
}

}  // namespace

void register_lore_commands(lib::CommandTable& table) {
  // Installed before the rows are added, so no handler from this table can run ahead of it.
  lore::install_field_catalogue();
  table.add("list_entities", &list_entities);
  table.add("get_entity", &get_entity);
  table.add("create_entity", &announcing_lore<&create_entity>);
}

}  // namespace quillstead::commands
