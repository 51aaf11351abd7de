/*
 * Makes registry edits reversible. An edit takes the book's lock, passes the checks, and runs its
 * step in a transaction between two captures of the rows; their difference becomes a history entry
 * once the commit has succeeded. The entry's id goes out to the page as a small JSON token, and
 * undo and redo bring that token back to find the entry again. The history lives in the open book,
 * so a token means something only for the book that issued it.
 */
#include "commands/foreshadow/registry/frame.h"

#include <mutex>

#include "commands/foreshadow/foreshadow_events.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "json/fields.h"
#include "session/book_access.h"

namespace quillstead::json {

// Lets json::required_arg read the token that registry_undo_json writes, so the two must agree on
// the member name "id".
template <>
struct Kind<commands::UndoToken> {
  static constexpr std::string_view expected = "struct UndoToken";
  static std::optional<std::string> read(const Json& v, commands::UndoToken& out) {
    static const Field<commands::UndoToken> kFields[] = {field<&commands::UndoToken::id>("id")};
    auto token =
        read_record<commands::UndoToken>(v, expected, kFields, {.closed = true, .sequence = true});
    if (!token) return std::move(token.error());
    // Written only after the whole record has been read, so a failed read leaves the caller's
    // token untouched. Returning no text means success.
    out = *token;
    return std::nullopt;
  }
};

}  // namespace quillstead::json

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Under the caller's lock: the open book, its draft, and for a
// session-checked edit the stopping mark and the token.
std::expected<work::OpenBook*, AppError> checked_registry_book(session::AppState& state,
                                                               const RegistryEditArgs& args) {
  auto book = session::checked_book(state, args.book_path, args.active_draft_id);
  if (!book) return book;
  // Arguments without a session skip this block, including the closing check. With one, a book
  // that is closing, has no session token or holds a different token is answered as changed.
  if (args.session) {
    const auto& token = (*book)->registry_session;
    if ((*book)->session.closing || !token || *token != *args.session)
      return std::unexpected(AppError::book_changed());
  }
  return book;
}

// Serves both directions, which differ only in `redo`. It reads no registry session, so a token
// can be used after the view that made the edit has been replaced, as long as the book and draft
// still match and the book is not closing.
CommandResult history_command(CommandContext& ctx, bool redo) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto token = json::required_arg<UndoToken>(ctx.args, ctx.name, "undo");
  if (!token) return lib::fail_text(token.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    if (book.session.closing) return lib::fail(AppError::book_changed());
    auto applied =
        foreshadow::apply_registry_history(book.registry_history, book.conn, token->id, redo);
    if (!applied) return lib::fail(applied.error());
    return lib::Answer();
  });
}

CommandResult foreshadow_undo(CommandContext& ctx) { return history_command(ctx, false); }
CommandResult foreshadow_redo(CommandContext& ctx) { return history_command(ctx, true); }

}  // namespace

// The session is required here, so edits whose arguments come from this reader are always checked
// against the view's token.
std::expected<RegistryEditArgs, std::string> read_registry_edit_args(
    const lib::CommandContext& ctx) {
  auto book = session::read_book_args(ctx);
  if (!book) return std::unexpected(std::move(book.error()));
  auto token = json::required_arg<std::string>(ctx.args, ctx.name, "session");
  if (!token) return std::unexpected(std::move(token.error()));
  return RegistryEditArgs{std::move(book->book_path), book->active_draft, std::move(*token)};
}

std::expected<std::optional<UndoToken>, AppError> run_registry_edit(
    session::AppState& state, const RegistryEditArgs& args, foreshadow::RegistryTableSet set,
    const RegistryEditStep& step) {
  // Held to the end of the function, so the checks, the transaction and the new history entry all
  // see the same open book.
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_registry_book(state, args);
  if (!book) return std::unexpected(std::move(book.error()));
  db::Connection& conn = (*book)->conn;
  // Immediate, unlike a plain BEGIN: the captures read before the step
  // writes, and another connection of the file may commit in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto before = foreshadow::capture_registry_rows(conn, set);
  if (!before) return std::unexpected(std::move(before.error()));
  // A failed step returns with the transaction uncommitted and no history entry made.
  if (auto done = step(conn); !done) return std::unexpected(std::move(done.error()));
  auto after = foreshadow::capture_registry_rows(conn, set);
  if (!after) return std::unexpected(std::move(after.error()));
  // Compared before the commit but recorded only after it, so a failed commit leaves no entry for
  // changes that never reached the file.
  auto changes = foreshadow::diff_registry_rows(*before, *after);
  if (auto committed = tx->commit(); !committed)
    return std::unexpected(std::move(committed.error()));
  // An edit that changed no captured row still commits, but it uses up no id and adds no empty
  // entry that undo would appear to ignore.
  if (changes.empty()) return std::optional<UndoToken>{};
  const std::uint64_t id = foreshadow::take_foreshadow_counter();
  foreshadow::add_registry_entry(
      (*book)->registry_history, id,
      foreshadow::RegistryHistoryEntry{std::move(changes), {}, set, true});
  return std::optional<UndoToken>(UndoToken{id});
}

// No token gives JSON null, so the "undo" member is present in every answer built from it.
json::OrderedJson registry_undo_json(std::optional<UndoToken> undo) {
  if (!undo) return nullptr;
  json::OrderedJson token = json::OrderedJson::object();
  token["id"] = static_cast<std::int64_t>(undo->id);
  return token;
}

json::OrderedJson registry_result_json(std::optional<UndoToken> undo) {
  json::OrderedJson out = json::OrderedJson::object();
  out["result"] = nullptr;
  out["undo"] = registry_undo_json(undo);
  return out;
}

json::OrderedJson registry_edit_answer(std::int64_t result, std::optional<UndoToken> undo) {
  json::OrderedJson out = json::OrderedJson::object();
  out["result"] = result;
  out["undo"] = registry_undo_json(undo);
  return out;
}

void register_registry_history_commands(lib::CommandTable& table) {
  table.add("foreshadow_undo", &announcing_foreshadow<&foreshadow_undo>);
  table.add("foreshadow_redo", &announcing_foreshadow<&foreshadow_redo>);
}

}  // namespace quillstead::commands
