#include "commands/world/world_read_command.h"

#include "commands/world/world_document.h"
#include "json/args.h"
#include "json/writer.h"
#include "lore/catalogue.h"
#include "platform/bridge_json.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "world/world_routes.h"
#include "world/world_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

std::expected<json::Json, AppError> world_view(db::Connection& conn) {
  auto stored = world::load_world_document(conn);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto& [revision, document] = *stored;
  json::Json view = json::Json::object();
  view["revision"] = revision;
  if (document.is_null()) {
    view["cards"] = json::Json::array();
    view["stamp"] = "";
    view["world"] = nullptr;
    return view;
  }
  // The program never stores anything else; a file edited by hand that does
  // is as unreadable as one that is not JSON.
  if (!document.is_object())
    return std::unexpected(AppError::lore(std::string(world::kWorldUnreadableText)));
  document["versions"] = json::Json::array();
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  auto stamp = world::world_card_stamp(conn, *cards);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  view["cards"] = world::board_cards_array(*cards);
  view["stamp"] = std::move(*stamp);
  view["world"] = std::move(document);
  return view;
}

CommandResult world_read(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto editor = json::optional_arg<bool>(ctx.args, ctx.name, "editor");
  if (!editor) return lib::fail_text(editor.error());

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // One snapshot for the document, the cards, the next id and the stamps.
    auto tx = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
    if (!tx) return lib::fail(tx.error());
    if (editor->value_or(false)) {
      auto state = world::load_world_context_text(book.conn, platform::kAnswerHead.size());
      if (!state) return lib::fail(state.error());
      if (auto r = tx->commit(); !r) return lib::fail(r.error());
      return lib::Answer(std::move(*state));
    }
    auto view = world_view(book.conn);
    if (!view) return lib::fail(view.error());
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    return json::OrderedJson(std::move(*view));
  });
}

// The editing context without the kept versions' routes: four fifths of a
// big board's bytes that the first drawing does not need.
CommandResult world_read_board(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto tx = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
    if (!tx) return lib::fail(tx.error());
    auto state = world::load_world_context_text(book.conn, platform::kAnswerHead.size(),
                                                world::VersionRoutes::Left);
    if (!state) return lib::fail(state.error());
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    return lib::Answer(std::move(*state));
  });
}

// {revision, versions: [{id, routes}]}: the routes of every kept version, or
// of the one `versionId` names, with the revision of the board they are of.
CommandResult world_read_routes(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto wanted = json::optional_arg<std::string>(ctx.args, ctx.name, "versionId");
  if (!wanted) return lib::fail_text(wanted.error());
  std::string wanted_text;
  if (*wanted) json::append_json_string(wanted_text, **wanted);

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto tx = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
    if (!tx) return lib::fail(tx.error());
    auto document = world::load_world_document_text(book.conn);
    if (!document) return lib::fail(document.error());
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    auto versions = world::world_version_routes(document->second);
    if (!versions) return lib::fail(AppError::lore(std::string(world::kWorldUnreadableText)));
    // Stored ids are written as the writer writes them, so equal ids are equal texts.
    json::TextWriter out(platform::kAnswerHead.size());
    out.begin_object();
    out.key("revision");
    out.integer(document->first);
    out.key("versions");
    out.begin_array();
    for (const auto& version : *versions) {
      if (*wanted && version.id != wanted_text) continue;
      out.begin_object();
      out.key("id");
      out.raw(version.id);
      out.key("routes");
      out.raw(version.routes);
      out.end_object();
    }
    out.end_array();
    out.end_object();
    return lib::Answer(std::move(out).finish());
  });
}

}  // namespace

void register_world_read_command(lib::CommandTable& table) {
  table.add("world_read", &world_read);
  table.add("world_read_board", &world_read_board);
  table.add("world_read_routes", &world_read_routes);
}

}  // namespace quillstead::commands
