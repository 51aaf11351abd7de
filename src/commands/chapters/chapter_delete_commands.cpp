/*
 * Four commands delete or restore chapters along one path. The arguments are read first, and a bad
 * one answers a text error before the book is touched; the rest then runs on the open book through
 * on_checked_book. There each chapter named is put to episode_busy_error before a transaction
 * begins, so one busy chapter refuses the whole request with nothing written. The writes go
 * through in_transaction, which answers JSON null on success. Registration wraps each handler in
 * announcing_catalogue.
 */
#include "commands/chapters/chapter_delete_commands.h"

#include <mutex>
#include <optional>
#include <vector>

#include "chapters/deletion.h"
#include "commands/chapters/catalogue_events.h"
#include "facts/setting_impact.h"
#include "json/fields.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

using session::episode_busy_error;
using session::on_checked_book;
using session::read_book_args;

namespace {

using json::invalid_args_text;
using json::optional_arg;
using json::required_arg;
using json::unexpected_value_text;
using lib::CommandContext;
using lib::CommandResult;

// Beyond the conversion nothing is checked here: an empty list or a repeated id goes on to the
// chapter functions as sent.
std::expected<std::vector<std::int64_t>, std::string> ids_arg(CommandContext& ctx,
                                                              std::string_view key) {
  return required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, key);
}

// An object {"items", "target"} (other keys ignored) or the pair
// [items, target]; null or absent is no decision.
std::expected<std::optional<chapters::Decision>, std::string> decision_arg(CommandContext& ctx) {
  using chapters::Decision;
  // The order of the entries is also the order of the pair form, so items must stay before target.
  static const json::Field<Decision> kFields[] = {
      json::field_with<&Decision::items>(
          "items",
          [](const lib::Json& v) -> std::expected<std::vector<facts::Item>, std::string> {
            if (!v.is_array())
              return std::unexpected(unexpected_value_text(v, "a sequence", false));
            std::vector<facts::Item> items;
            // The first element that read_item refuses ends the reading with its error, so a
            // decision never carries a shortened list.
            for (const auto& element : v) {
              auto item = facts::read_item(element);
              if (!item) return std::unexpected(std::move(item.error()));
              items.push_back(std::move(*item));
            }
            return items;
          }),
      json::field<&Decision::target>("target"),
  };
  auto value = optional_arg<lib::Json>(ctx.args, ctx.name, "decision");
  if (!value) return std::unexpected(value.error());
  // An empty optional inside a successful result says that no decision was sent; a malformed one
  // is the error of the outer expected. Callers test the outer layer and pass the inner one on.
  if (!*value) return std::optional<Decision>{};
  auto decision = json::read_record<Decision>(**value, "struct Decision", kFields,
                                              {.closed = false, .sequence = true});
  if (!decision) return std::unexpected(invalid_args_text(ctx.name, "decision", decision.error()));
  return std::optional<Decision>(std::move(*decision));
}

// One transaction around the body; rolled back unless the body and the
// commit succeed. Immediate, because every body reads before it writes and a
// deferred read lock that later upgrades can fail against another writer.
template <class Body>
CommandResult in_transaction(work::OpenBook& book, Body&& body) {
  auto tx = db::Transaction::begin(book.conn);
  if (!tx) return lib::fail(tx.error());
  // The body reports failure only by its return value. One that dropped an error on the way would
  // have its partial writes committed by the next step.
  if (auto r = body(book.conn); !r) return lib::fail(r.error());
  if (auto c = tx->commit(); !c) return lib::fail(c.error());
  return lib::OrderedJson(nullptr);
}

auto book_args(CommandContext& ctx) { return read_book_args(ctx); }

CommandResult delete_chapter(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter_id = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter_id) return lib::fail_text(chapter_id.error());
  auto decision = decision_arg(ctx);
  if (!decision) return lib::fail_text(decision.error());
  // Two layers are tested later: `!expected` asks whether reading failed, `*expected` whether a
  // value was sent, and `**expected` is that value.
  auto expected = optional_arg<nlohmann::json>(ctx.args, ctx.name, "expected");
  if (!expected) return lib::fail_text(expected.error());

  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    if (auto busy = episode_busy_error(open, args->active_draft, *chapter_id))
      return lib::fail(*busy);
    // The deletion takes a list, so the single id becomes an array of one. It is captured by
    // reference, which holds because the body runs before in_transaction returns.
    std::int64_t ids[] = {*chapter_id};
    return in_transaction(open, [&](db::Connection& conn) -> std::expected<void, AppError> {
      // The comparison with the expected record shares the transaction with the deletion, so no
      // other writer can change the chapter between the two. A mismatch is returned as the body's
      // error and nothing is deleted.
      if (*expected)
        if (auto r = chapters::check_chapter_as_created(conn, args->active_draft, *chapter_id,
                                                        **expected);
            !r)
          return r;
      return chapters::delete_chapters(conn, ids, *decision);
    });
  });
}

CommandResult delete_chapters(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = ids_arg(ctx, "chapterIds");
  if (!ids) return lib::fail_text(ids.error());
  auto decision = decision_arg(ctx);
  if (!decision) return lib::fail_text(decision.error());

  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // All ids are checked before the first write: with [4, 7, 9] and 7 busy, the answer is the
    // error for 7, and 4 is not deleted either.
    for (auto id : *ids)
      if (auto busy = episode_busy_error(open, args->active_draft, id)) return lib::fail(*busy);
    return in_transaction(open, [&](db::Connection& conn) {
      // One decision covers the whole list, and the list commits or rolls back as a unit.
      return chapters::delete_chapters(conn, *ids, *decision);
    });
  });
}

// Restoring takes neither a decision nor an expected record, but keeps the busy check of the
// deletion.
CommandResult restore_chapter(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter_id = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter_id) return lib::fail_text(chapter_id.error());

  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    if (auto busy = episode_busy_error(open, args->active_draft, *chapter_id))
      return lib::fail(*busy);
    std::int64_t ids[] = {*chapter_id};
    return in_transaction(
        open, [&](db::Connection& conn) { return chapters::restore_chapters(conn, ids); });
  });
}

CommandResult restore_chapters(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = ids_arg(ctx, "chapterIds");
  if (!ids) return lib::fail_text(ids.error());

  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // The draft tested is the one sent with the book arguments, the same for each id.
    for (auto id : *ids)
      if (auto busy = episode_busy_error(open, args->active_draft, id)) return lib::fail(*busy);
    return in_transaction(
        open, [&](db::Connection& conn) { return chapters::restore_chapters(conn, *ids); });
  });
}

}  // namespace

void register_chapter_delete_commands(lib::CommandTable& table) {
  table.add("delete_chapter", &announcing_catalogue<&delete_chapter>);
  table.add("delete_chapters", &announcing_catalogue<&delete_chapters>);
  table.add("restore_chapter", &announcing_catalogue<&restore_chapter>);
  table.add("restore_chapters", &announcing_catalogue<&restore_chapters>);
}

}  // namespace quillstead::commands
