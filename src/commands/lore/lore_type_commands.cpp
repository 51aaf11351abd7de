/*
 * Changes where cards stand: their parent, their type, and whether they are deleted, for one card
 * or a group. The parent, deletion and restore handlers read their arguments and pass a single
 * lore call to on_book, which turns the result into null or an id. The type change and its undo
 * answer with JSON of their own, so they use on_checked_book directly. They are tied through
 * book.issued: a change issues a record there, and an undo must find it before running and spends
 * it after succeeding.
 */
#include "commands/lore/lore_type_commands.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "chapters/chapter_span.h"
#include "commands/lore/lore_events.h"
#include "commands/work/record_journal.h"
#include "json/args.h"
#include "lore/card_delete.h"
#include "lore/card_parent.h"
#include "lore/type_change.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using session::read_book_args;

// Holds no records itself. It is a constant that ties a name to the reader and writer of the
// record, and the issued records lie in the open book's `issued`, which is passed to each call.
constexpr RecordJournal<lore::TypeChangeUndo> kTypeChangeUndos{
    "entity_type", &lore::read_type_change_undo, &lore::write_type_change_undo};

// Runs `body` (the open book's connection → an expected) under the usual book
// check and answers null, or the optional id it gives (null when none).
template <class Body>
CommandResult on_book(CommandContext& ctx, const session::BookArgs& args, Body&& body) {
  return session::on_checked_book(ctx, args, [&](work::OpenBook& book) -> CommandResult {
    auto done = body(book.conn);
    if (!done) return lib::fail(done.error());
    // A void result answers null, an optional holding 12 answers 12, and an empty optional answers
    // null. The choice must be made at compile time, because a void expected has no value for the
    // other branch to test.
    if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
      return json::OrderedJson(nullptr);
    } else {
      return *done ? json::OrderedJson(**done) : json::OrderedJson(nullptr);
    }
  });
}

CommandResult set_entity_parent(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return lib::fail_text(id.error());
  auto parent = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "parentId");
  if (!parent) return lib::fail_text(parent.error());
  // Without a parentId, *parent is an empty optional, and it is passed on as such.
  return on_book(ctx, *args,
                 [&](db::Connection& conn) { return lore::set_entity_parent(conn, *id, *parent); });
}

CommandResult delete_entity(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return lib::fail_text(id.error());
  // The state the caller last saw is optional here; without it delete_entity gets an empty
  // optional.
  auto seen = json::optional_arg<json::Json>(ctx.args, ctx.name, "expected");
  if (!seen) return lib::fail_text(seen.error());
  return on_book(ctx, *args,
                 [&](db::Connection& conn) { return lore::delete_entity(conn, *id, *seen); });
}

CommandResult restore_entity(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return lib::fail_text(id.error());
  return on_book(ctx, *args, [&](db::Connection& conn) { return lore::restore_entity(conn, *id); });
}

// One body for both group commands. Apply is a template argument, so each use, such as
// on_card_group<&lore::delete_entities>, is a plain function that announcing_lore can wrap in
// turn. The whole id list goes into one Apply call, not one call per card.
template <auto Apply>
CommandResult on_card_group(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "entityIds");
  if (!ids) return lib::fail_text(ids.error());
  return on_book(ctx, *args, [&](db::Connection& conn) { return Apply(conn, *ids); });
}

CommandResult change_entity_type(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return lib::fail_text(id.error());
  auto kind = json::required_arg<std::string>(ctx.args, ctx.name, "kind");
  if (!kind) return lib::fail_text(kind.error());
  auto raw = json::optional_arg<json::Json>(ctx.args, ctx.name, "moveUnder");
  if (!raw) return lib::fail_text(raw.error());
  // Stays empty when moveUnder is not given. A given one is parsed before the book is reached, so
  // a malformed move answers as an argument text and the card keeps its type.
  std::optional<lore::TypeChangeMove> move;
  if (*raw) {
    auto read = lore::read_type_change_move(**raw);
    if (!read) return lib::fail_text(json::invalid_args_text(ctx.name, "moveUnder", read.error()));
    move = std::move(*read);
  }
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto change = lore::change_entity_type(book.conn, *id, *kind, move);
    if (!change) return lib::fail(change.error());
    // Issued only after the change has succeeded, and before the answer is built, so the book
    // knows the record by the time the page can send it back.
    kTypeChangeUndos.issue(book.issued, change->undo);
    return lore::type_change_json(*change);
  });
}

CommandResult undo_entity_type_change(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto raw = json::required_arg<json::Json>(ctx.args, ctx.name, "undo");
  if (!raw) return lib::fail_text(raw.error());
  // This shows only that the record is well formed; whether the book issued it is asked below,
  // under the book check.
  auto undo = lore::read_type_change_undo(*raw);
  if (!undo) return lib::fail_text(json::invalid_args_text(ctx.name, "undo", undo.error()));
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Its "before" half would be taken on trust: only a record this book
    // handed out, and only once.
    if (!kTypeChangeUndos.holds(book.issued, *undo))
      return lib::fail(lore::unissued_type_change_undo_error(book.conn, *undo));
    auto card = lore::undo_entity_type_change(book.conn, *undo, &chapters::check_chapter_span);
    if (!card) return lib::fail(card.error());
    // Spent only after success: a failed undo has returned above with its record still held, so
    // the page can try it again.
    kTypeChangeUndos.spend(book.issued, *undo);
    return lore::serialize_entity_card(*card);
  });
}

}  // namespace

void register_lore_type_commands(lib::CommandTable& table) {
  table.add("change_entity_type", &announcing_lore<&change_entity_type>);
  table.add("undo_entity_type_change", &announcing_lore<&undo_entity_type_change>);
  // The one row that is not announced: lore-changed concerns the names of cards, and this command
  // is given only ids.
  table.add("set_entity_parent", &set_entity_parent);
  table.add("delete_entity", &announcing_lore<&delete_entity>);
  table.add("delete_entities", &announcing_lore<&on_card_group<&lore::delete_entities>>);
  table.add("restore_entity", &announcing_lore<&restore_entity>);
  table.add("restore_entities", &announcing_lore<&on_card_group<&lore::restore_entities>>);
}

}  // namespace quillstead::commands
