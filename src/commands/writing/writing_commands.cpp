/*
 * Serves the snapshot list, the snapshot restore and the ignoring of a change, and registers the
 * chapter save beside them. Each handler here reads its arguments first and then works inside the
 * checked book. The two that write follow one order: begin a transaction, call the writing module,
 * commit, and only then answer. A failure on the way returns before the commit.
 */
#include "commands/writing/writing_commands.h"

#include <optional>

#include "commands/chapters/chapter_events.h"
#include "commands/writing/save_chapter.h"
#include "db/sqlite.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "writing/ignore_change.h"
#include "writing/snapshots.h"

namespace quillstead::commands {

using session::BookArgs;
using session::episode_busy_error;
using session::on_checked_book;
using session::read_book_args;

namespace {

using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

// The listing reads outside a transaction, under the open-book lock.
CommandResult list_chapter_snapshots(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    auto entries = writing::list_chapter_snapshots(book.conn, args->chapter);
    if (!entries) return lib::fail(entries.error());
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : *entries) out.push_back(writing::snapshot_entry_json(e));
    return lib::OrderedJson(out);
  });
}

// The write begins IMMEDIATE: a deferred read that later upgrades its lock
// can fail as busy when another connection writes the same file.
CommandResult restore_chapter_snapshot(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // Read before the book is entered, so a bad id is answered without a transaction having been
  // begun.
  auto snapshot = required_arg<std::int64_t>(ctx.args, ctx.name, "snapshotId");
  if (!snapshot) return lib::fail_text(snapshot.error());
  return on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    // The busy check stands ahead of the transaction: a refused restore never takes the write
    // lock.
    if (auto busy = episode_busy_error(book, args->book.active_draft, args->chapter))
      return lib::fail(std::move(*busy));
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    if (auto r = writing::restore_chapter_snapshot(book.conn, args->chapter, *snapshot); !r)
      return lib::fail(r.error());
    // The commit must come before the event. A page that reads the chapter again on hearing of it
    // has to find the restored text, and a failed commit must announce nothing.
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    // Unchanged text writes nothing, but a page that reads once too often loses nothing.
    const ChangedChapter changed{args->chapter, std::nullopt};
    emit_chapter_text_changed(ctx.shell, book.path, std::span(&changed, 1));
    return lib::OrderedJson(nullptr);
  });
}

CommandResult ignore_chapter_change(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // Two levels are in play: `!expected` means that the argument could not be read, while
  // `*expected` is the value handed on to the writing module.
  auto expected = optional_arg<std::string>(ctx.args, ctx.name, "expectedContent");
  if (!expected) return lib::fail_text(expected.error());
  return on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    // The new status is held back until the commit has succeeded, so the caller is never told of a
    // status that was not stored.
    auto status = writing::ignore_chapter_change(book.conn, args->chapter, *expected);
    if (!status) return lib::fail(status.error());
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    return lib::OrderedJson(std::move(*status));
  });
}

}  // namespace

void register_writing_commands(lib::CommandTable& table) {
  table.add("list_chapter_snapshots", list_chapter_snapshots);
  table.add("restore_chapter_snapshot", restore_chapter_snapshot);
  table.add("ignore_chapter_change", ignore_chapter_change);
  // This adds "save_chapter" to the same table, so a caller of this function need not register it
  // separately.
  register_save_chapter_command(table);
}

}  // namespace quillstead::commands
