/*
 * Moves setting cards and takes such moves back, accepting an undo, redo or mode switch only with
 * a record that the open book's journal still holds. A move issues an undo record; undoing it
 * spends that record and issues the same one for redo; a redo goes back through move_entities.
 * Both commands check the record, change the book and only then update the journal, all inside
 * on_checked_book.
 */
#include "commands/lore/entity_move_commands.h"

#include <optional>

#include "chapters/chapter_span.h"
#include "commands/work/record_journal.h"
#include "json/args.h"
#include "lore/entity_move/entity_move.h"
#include "lore/entity_move/move_undo.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// A move's record is honoured as an undo (or a switch of mode) while the move
// stands, and as a redo once it was undone: each use spends it on its side
// and hands out the record the page keeps next.
constexpr RecordJournal<lore::EntityMoveUndo> kMoveUndos{"entity_move", &lore::read_move_undo,
                                                         &lore::write_move_undo};
// Same record type, reader and writer as kMoveUndos, but under another name. The name keeps the
// two sides apart, so a record issued for undo is not thereby accepted as a redo.
constexpr RecordJournal<lore::EntityMoveUndo> kMoveRedos{"entity_move_redo", &lore::read_move_undo,
                                                         &lore::write_move_undo};

// The argument `key` read by `read`; missing or null is none unless required.
template <class T, class Read>
std::expected<std::optional<T>, std::string> record_arg(const CommandContext& ctx,
                                                        std::string_view key, bool required,
                                                        Read&& read) {
  // Two layers: the outer one carries an argument error, the inner one says whether a value was
  // given. With `required` set, success always holds a value, which is why callers may write
  // `**sources` or `**undo` without a further test.
  std::expected<std::optional<json::Json>, std::string> raw;
  if (required) {
    auto present = json::required_arg<json::Json>(ctx.args, ctx.name, key);
    if (!present) return std::unexpected(std::move(present.error()));
    raw = std::move(*present);
  } else {
    raw = json::optional_arg<json::Json>(ctx.args, ctx.name, key);
    if (!raw) return std::unexpected(std::move(raw.error()));
  }
  if (!*raw) return std::optional<T>{};
  auto value = read(**raw);
  // The reader's own message is wrapped with the command and key, so a malformed record reads like
  // any other argument error.
  if (!value) return std::unexpected(json::invalid_args_text(ctx.name, key, value.error()));
  return std::optional<T>(std::move(*value));
}

CommandResult move_entities(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto sources = record_arg<std::vector<lore::EntityMoveSource>>(ctx, "sources", true,
                                                                 lore::read_move_sources);
  if (!sources) return lib::fail_text(sources.error());
  auto destination = record_arg<lore::EntityMoveDestination>(ctx, "destination", true,
                                                             lore::read_move_destination);
  if (!destination) return lib::fail_text(destination.error());
  auto redo = record_arg<lore::EntityMoveUndo>(ctx, "redo", false, lore::read_move_undo);
  if (!redo) return lib::fail_text(redo.error());
  auto switched = record_arg<lore::EntityMoveUndo>(ctx, "switchMode", false, lore::read_move_undo);
  if (!switched) return lib::fail_text(switched.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    if (*redo && *switched) return lib::fail(AppError::lore("请选重做或切换拖法"));
    // Keeps its default kind for a plain move, when neither record was sent; then neither journal
    // is checked or spent below.
    lore::EntityMoveMode mode;
    if (*redo) {
      // The refusal the move itself gives a redo that does not match.
      if (!kMoveRedos.holds(book.issued, **redo))
        return lib::fail((*destination)->kind == lore::EntityMoveDestination::Kind::Hierarchy
                             ? lore::move_undo_conflict()
                             : AppError::lore(std::string(lore::kMoveRedoConflictText)));
      // The record is moved out of `redo`, so from here on only `mode.record` may be used; the
      // journal is spent with that one. The same goes for `switched` below.
      mode = {lore::EntityMoveMode::Kind::Redo, std::move(**redo)};
    }
    if (*switched) {
      if (!kMoveUndos.holds(book.issued, **switched)) return lib::fail(lore::move_undo_conflict());
      mode = {lore::EntityMoveMode::Kind::Switch, std::move(**switched)};
    }
    // Runs before any journal change: if the move fails, the redo or switch record is still
    // unspent and the caller can try again with it.
    auto moved = lore::apply_entity_move(book.conn, **sources, **destination, mode);
    if (!moved) return lib::fail(moved.error());
    if (mode.kind == lore::EntityMoveMode::Kind::Redo) kMoveRedos.spend(book.issued, mode.record);
    // A switch spends the old undo record before the new one is issued to the same journal. In the
    // other order, a new record equal to the old one would be spent at once.
    if (mode.kind == lore::EntityMoveMode::Kind::Switch) kMoveUndos.spend(book.issued, mode.record);
    if (moved->undo) kMoveUndos.issue(book.issued, *moved->undo);
    return lore::entity_move_result_json(*moved);
  });
}

CommandResult undo_entity_move(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto undo = record_arg<lore::EntityMoveUndo>(ctx, "undo", true, lore::read_move_undo);
  if (!undo) return lib::fail_text(undo.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Checked before the book is touched, so a record that was already used, or never issued,
    // changes nothing.
    if (!kMoveUndos.holds(book.issued, **undo)) return lib::fail(lore::move_undo_conflict());
    auto ids = lore::undo_entity_move(book.conn, **undo, &chapters::check_chapter_span);
    if (!ids) return lib::fail(ids.error());
    kMoveUndos.spend(book.issued, **undo);
    // The record just spent is the one issued for redo, so the page can send back what it already
    // has. Undoing with R leaves R refused as an undo and accepted as a redo.
    kMoveRedos.issue(book.issued, **undo);
    return json::OrderedJson(*ids);
  });
}

}  // namespace

void register_entity_move_commands(lib::CommandTable& table) {
  table.add("move_entities", &move_entities);
  table.add("undo_entity_move", &undo_entity_move);
}

}  // namespace quillstead::commands
