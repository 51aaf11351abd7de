#include "commands/writing/writing_commands.h"

#include <mutex>
#include <optional>

#include "commands/chapters/chapter_events.h"
#include "commands/writing/save_chapter.h"
#include "db/sqlite.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "writing/ignore_change.h"
#include "writing/snapshots.h"

namespace quillstead::commands {

using session::AppState;
using session::BookArgs;
using session::checked_book;
using session::episode_busy_error;
using session::read_book_args;

namespace {

using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

struct BookArgs {
  std::string book_path;
  std::int64_t active_draft = 0;
  std::int64_t chapter_id = 0;
};

std::expected<BookArgs, std::string> book_args(CommandContext& ctx) {
  auto book = read_book_args(ctx);
  if (!book) return std::unexpected(book.error());
  auto chapter = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return std::unexpected(chapter.error());
  return BookArgs{std::move(book->book_path), book->active_draft, *chapter};
}

// The listing reads outside a transaction, under the open-book lock.
CommandResult list_chapter_snapshots(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto& state = ctx.shell.state<AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, args->book_path, args->active_draft);
  if (!book) return lib::fail(book.error());
  auto entries = writing::list_chapter_snapshots((*book)->conn, args->chapter_id);
  if (!entries) return lib::fail(entries.error());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : *entries) out.push_back(writing::snapshot_entry_json(e));
  return lib::OrderedJson(out);
}

// The write begins IMMEDIATE: a deferred read that later upgrades its lock
// can fail as busy when another connection writes the same file.
CommandResult restore_chapter_snapshot(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto snapshot = required_arg<std::int64_t>(ctx.args, ctx.name, "snapshotId");
  if (!snapshot) return lib::fail_text(snapshot.error());
  auto& state = ctx.shell.state<AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, args->book_path, args->active_draft);
  if (!book) return lib::fail(book.error());
  if (auto busy = episode_busy_error(**book, args->active_draft, args->chapter_id))
    return lib::fail(std::move(*busy));
  auto& conn = (*book)->conn;
  auto tx = db::Transaction::begin(conn);
  if (!tx) return lib::fail(tx.error());
  if (auto r = writing::restore_chapter_snapshot(conn, args->chapter_id, *snapshot); !r)
    return lib::fail(r.error());
  if (auto r = tx->commit(); !r) return lib::fail(r.error());
  // Unchanged text writes nothing, but a page that reads once too often loses nothing.
  const ChangedChapter changed{args->chapter_id, std::nullopt};
  emit_chapter_text_changed(ctx.shell, (*book)->path, std::span(&changed, 1));
  return lib::OrderedJson(nullptr);
}

CommandResult ignore_chapter_change(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto expected = optional_arg<std::string>(ctx.args, ctx.name, "expectedContent");
  if (!expected) return lib::fail_text(expected.error());
  auto& state = ctx.shell.state<AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, args->book_path, args->active_draft);
  if (!book) return lib::fail(book.error());
  auto& conn = (*book)->conn;
  auto tx = db::Transaction::begin(conn);
  if (!tx) return lib::fail(tx.error());
  auto status = writing::ignore_chapter_change(conn, args->chapter_id, *expected);
  if (!status) return lib::fail(status.error());
  if (auto r = tx->commit(); !r) return lib::fail(r.error());
  return lib::OrderedJson(std::move(*status));
}

}  // namespace

void register_writing_commands(lib::CommandTable& table) {
  table.add("list_chapter_snapshots", list_chapter_snapshots);
  table.add("restore_chapter_snapshot", restore_chapter_snapshot);
  table.add("ignore_chapter_change", ignore_chapter_change);
  register_save_chapter_command(table);
}

}  // namespace quillstead::commands
