/*
 * Saves one card whole. read_save_args gathers the page's arguments into a SaveArgs, then
 * save_entity runs the optional checks and the write on the open book. Both checks come before
 * write_entity_card, so a card that no longer matches, or a draft that fails its check, ends the
 * command with nothing written. What was checked is passed on to the write in CardWriteGuards.
 */
#include "commands/lore/lore_save_commands.h"

#include <optional>

#include "chapters/chapter_span.h"
#include "commands/lore/lore_events.h"
#include "commands/work/on_book.h"
#include "json/args.h"
#include "lore/card_input.h"
#include "lore/card_reader.h"
#include "lore/card_write.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The arguments once read. An empty optional means the page did not give that member, and its
// check is then left out. After a successful read, entity_id and entity are always set.
struct SaveArgs {
  std::int64_t entity_id = 0;
  lore::EntityInput entity;
  std::optional<std::int64_t> draft_id;
  std::optional<json::Json> expected;
  std::optional<std::vector<lore::EntityField>> expected_fields;
};

// A member read by its own reader: missing (when required) and malformed
// values get the shell's argument texts.
template <class T, class Read>
std::expected<std::optional<T>, std::string> record_arg(const CommandContext& ctx,
                                                        std::string_view key, bool required,
                                                        Read read) {
  // Arguments that are not an object count as lacking the key: a required member then gives the
  // missing key text, an optional one an empty result.
  auto it = ctx.args.is_object() ? ctx.args.find(key) : ctx.args.end();
  if (!ctx.args.is_object() || it == ctx.args.end()) {
    if (required) return std::unexpected(json::missing_key_text(ctx.name, key));
    return std::optional<T>{};
  }
  // Null counts as absent only for an optional member. For a required one it goes on to the
  // reader, which decides what to make of it.
  if (it->is_null() && !required) return std::optional<T>{};
  auto value = read(*it);
  if (!value) return std::unexpected(json::invalid_args_text(ctx.name, key, value.error()));
  return std::optional<T>(std::move(*value));
}

std::expected<SaveArgs, std::string> read_save_args(const CommandContext& ctx) {
  SaveArgs out;
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return std::unexpected(std::move(id.error()));
  out.entity_id = *id;
  auto entity = record_arg<lore::EntityInput>(ctx, "entity", true, &lore::parse_entity_input);
  if (!entity) return std::unexpected(std::move(entity.error()));
  // Two layers come off: the expected, tested above, and the optional, which is filled because the
  // member was read as required.
  out.entity = std::move(**entity);
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return std::unexpected(std::move(draft.error()));
  out.draft_id = *draft;
  // The reader hands the value back unchanged, because its content is judged only later, by
  // check_card_unchanged on the open book.
  auto expected = record_arg<json::Json>(
      ctx, "expected", false,
      [](const json::Json& v) -> std::expected<json::Json, std::string> { return v; });
  if (!expected) return std::unexpected(std::move(expected.error()));
  out.expected = std::move(*expected);
  auto fields = record_arg<std::vector<lore::EntityField>>(ctx, "expectedFields", false,
                                                           &lore::parse_entity_fields);
  if (!fields) return std::unexpected(std::move(fields.error()));
  out.expected_fields = std::move(*fields);
  return out;
}

CommandResult save_entity(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  auto args = read_save_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto card = result_on_checked_book(
      ctx, *book_args, [&](work::OpenBook& book) -> std::expected<lore::EntityCard, AppError> {
        db::Connection& conn = book.conn;
        // The expected fields are moved out of args, so from here on they are found only in
        // guards.
        lore::CardWriteGuards guards{.expected_fields = std::move(args->expected_fields)};
        if (args->expected) {
          if (auto same = lore::check_card_unchanged(conn, args->entity_id, *args->expected); !same)
            return std::unexpected(std::move(same.error()));
          // Set only once the comparison has passed; without `expected` the flag keeps its
          // default.
          guards.card_checked = true;
        }
        if (args->draft_id) {
          if (auto live = work::draft_is_script(conn, *args->draft_id); !live)
            return std::unexpected(std::move(live.error()));
          // Tells the write only that a draft was named and passed its check; the id itself is not
          // handed on.
          guards.draft_named = true;
        }
        return lore::write_entity_card(conn, args->entity_id, args->entity, guards,
                                       &chapters::check_chapter_span);
      });
  if (!card) return lib::fail(card.error());
  return lore::serialize_entity_card(*card);
}

}  // namespace

void register_lore_save_commands(lib::CommandTable& table) {
  table.add("save_entity", &announcing_lore<&save_entity>);
}

}  // namespace quillstead::commands
