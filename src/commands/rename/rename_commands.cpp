/*
 * Handles a rename across a book as preview, apply and undo. Each handler reads its arguments in
 * full before it enters the checked book, where the rename module does the work. Apply and undo
 * first refuse busy chapters and then write inside one transaction. Apply registers its undo
 * record with the open book after the commit, and undo accepts only a record registered there and
 * spends it once it succeeds.
 */
#include "commands/rename/rename_commands.h"

#include <mutex>

#include "commands/chapters/chapter_events.h"
#include "commands/lore/lore_events.h"
#include "json/args.h"
#include "rename/rename_apply.h"
#include "rename/rename_preview.h"
#include "rename/rename_undo.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::json {

// The rename records as command arguments: their reader's texts become the
// shell's argument refusals.
template <>
struct Kind<std::vector<rename::RenamePick>> {
  static constexpr std::string_view expected = "a sequence";
  // Returns the refusal text, or nothing on success; out is assigned only once the whole list has
  // been read.
  static std::optional<std::string> read(const Json& v, std::vector<rename::RenamePick>& out) {
    auto picks = rename::read_rename_picks(v);
    if (!picks) return std::move(picks.error());
    out = std::move(*picks);
    return std::nullopt;
  }
};
template <>
struct Kind<rename::RenameUndo> {
  static constexpr std::string_view expected = "struct RenameUndo";
  // Follows the same contract as the picks: a text means refusal, and out is untouched then.
  static std::optional<std::string> read(const Json& v, rename::RenameUndo& out) {
    auto undo = rename::read_rename_undo(v);
    if (!undo) return std::move(undo.error());
    out = std::move(*undo);
    return std::nullopt;
  }
};

}  // namespace quillstead::json

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using session::AppState;

struct NameArgs {
  std::int64_t entity_id = 0;
  std::string from;
  std::string to;
};

// Stops at the first argument that fails, so with several bad ones the refusal names the earliest
// of entityId, from and to.
std::expected<NameArgs, std::string> read_name_args(const CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!id) return std::unexpected(std::move(id.error()));
  auto from = json::required_arg<std::string>(ctx.args, ctx.name, "from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = json::required_arg<std::string>(ctx.args, ctx.name, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  return NameArgs{*id, std::move(*from), std::move(*to)};
}

// Every page argument may be missing. Offset then becomes 0, limit the standard page size and
// withPlaces false, while a missing draftId stays absent for the preview to interpret.
std::expected<rename::PreviewPage, std::string> read_page_args(const CommandContext& ctx) {
  rename::PreviewPage page;
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return std::unexpected(std::move(draft.error()));
  page.draft_id = *draft;
  auto offset = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "offset");
  if (!offset) return std::unexpected(std::move(offset.error()));
  page.offset = offset->value_or(0);
  auto limit = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  page.limit = limit->value_or(rename::kPreviewPageSize);
  auto places = json::optional_arg<bool>(ctx.args, ctx.name, "withPlaces");
  if (!places) return std::unexpected(std::move(places.error()));
  page.with_places = places->value_or(false);
  return page;
}

// Lists what a rename would touch, one page at a time, and changes nothing in the book.
CommandResult rename_preview(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  auto names = read_name_args(ctx);
  if (!names) return lib::fail_text(names.error());
  auto page = read_page_args(ctx);
  if (!page) return lib::fail_text(page.error());
  return session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
    // Reads only. One read frame takes the file's shared lock once for the
    // whole book instead of once per chapter read.
    auto frame = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
    if (!frame) return lib::fail(std::move(frame.error()));
    auto preview =
        rename::preview_rename(book.conn, names->entity_id, names->from, names->to, *page);
    if (!preview) return lib::fail(std::move(preview.error()));
    return rename::rename_preview_json(*preview);
  });
}

// Runs `body` in one write transaction of the book: committed when it
// succeeds, rolled back (everything it wrote) when it or the commit fails.
template <class Body>
auto in_write_transaction(db::Connection& conn, Body&& body) -> decltype(body()) {
  // The body has to return a std::expected with AppError as its error, since failures to begin or
  // commit are returned through that same type.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto result = body();
  // Returning here skips the commit, which is what discards the body's writes.
  if (!result) return result;
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return result;
}

// Renames at the picked places and answers with the outcome, including the undo record the page
// can send back later.
CommandResult rename_apply(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  auto names = read_name_args(ctx);
  if (!names) return lib::fail_text(names.error());
  auto picks = json::required_arg<std::vector<rename::RenamePick>>(ctx.args, ctx.name, "picks");
  if (!picks) return lib::fail_text(picks.error());
  return session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
    // Every picked chapter is checked before the transaction opens, so a single busy one refuses
    // the whole rename with nothing written.
    for (const auto& pick : *picks)
      if (auto busy = session::episode_busy_error(book, book_args->active_draft, pick.chapter_id))
        return lib::fail(std::move(*busy));
    auto outcome = in_write_transaction(book.conn, [&] {
      // Taken first thing in the transaction, so it marks what began.
      const auto begun = book.conn.change_mark();
      return rename::apply_rename(book.conn, names->entity_id, names->from, names->to, *picks,
                                  begun);
    });
    if (!outcome) return lib::fail(std::move(outcome.error()));
    // Reached only after the commit, so a rename that was rolled back leaves no undo record and
    // announces no chapters.
    kRenameUndos.issue(book.issued, outcome->undo);
    emit_renamed_chapters(ctx.shell, book.path, outcome->undo);
    return rename::rename_outcome_json(*outcome);
  });
}

// Takes back one applied rename from the record the page sends, provided this open book still
// holds that record as issued.
CommandResult rename_undo(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  auto undo = json::required_arg<rename::RenameUndo>(ctx.args, ctx.name, "undo");
  if (!undo) return lib::fail_text(undo.error());
  return session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
    // The busy check runs over the chapters named in the record, again before anything is written.
    for (const auto& chapter : undo->chapters)
      if (auto busy =
              session::episode_busy_error(book, book_args->active_draft, chapter.chapter_id))
        return lib::fail(std::move(*busy));
    // A record copied from the rows would pass every check below.
    if (!kRenameUndos.holds(book.issued, *undo))
      return lib::fail(rename::unissued_rename_undo_error(book.conn, *undo));
    auto result =
        in_write_transaction(book.conn, [&] { return rename::undo_rename(book.conn, *undo); });
    if (!result) return lib::fail(std::move(result.error()));
    // Spent only after the undo has committed: a failed attempt can be repeated with the same
    // record, a successful one cannot.
    kRenameUndos.spend(book.issued, *undo);
    // With nothing restored no chapter text changed, so the chapter event is left out, though the
    // record is spent all the same.
    if (result->restored > 0) emit_renamed_chapters(ctx.shell, book.path, *undo);
    return rename::rename_undo_result_json(*result);
  });
}

}  // namespace

// Apply and undo are registered through the announcing_lore wrapper because they write; the
// preview only reads and is registered bare.
void register_rename_commands(lib::CommandTable& table) {
  table.add("rename_preview", &rename_preview);
  table.add("rename_apply", &announcing_lore<&rename_apply>);
  table.add("rename_undo", &announcing_lore<&rename_undo>);
}

}  // namespace quillstead::commands
