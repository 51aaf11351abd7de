/*
 * Gives the page the open book's saved conversation and stores a new one in its place. Both
 * commands go through on_named_book, which parses the arguments, finds the history folder, takes
 * the book lock, checks the book and then calls the command's own body. The read hands the stored
 * JSON text on as the answer, and the save answers null.
 */
#include "commands/vidozod/history_commands.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "companion/history.h"
#include "json/args.h"
#include "json/writer.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands::vidozod {

namespace {

namespace fs = std::filesystem;
using json::Json;

// Reads `bookPath` (and whatever `read_more` reads after it), finds the
// folder, and runs `body` under the book lock once the page names the open
// book; the current draft plays no part.
template <class ReadMore, class Body>
lib::CommandResult on_named_book(lib::CommandContext& ctx, ReadMore&& read_more, Body&& body) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return lib::fail_text(path.error());
  // The extra argument is parsed before the lock, so a malformed call is refused without waiting
  // for the book.
  auto more = read_more();
  if (!more) return lib::fail_text(more.error());
  auto folder = companion::history_folder(ctx.shell.folders().config);
  if (!folder) return lib::fail(std::move(folder.error()));
  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, *path, std::nullopt);
  if (!book) return lib::fail(std::move(book.error()));
  // The lock guard lives until this return completes, so the body's file work runs under the book
  // lock. The key comes from the open book's own path, not from the string the page sent.
  return body(*folder, companion::vidozod_history_key((*book)->path), std::move(*more));
}

}  // namespace

lib::CommandResult vidozod_history_read(lib::CommandContext& ctx) {
  return on_named_book(
      ctx, [] { return std::expected<bool, std::string>(true); },
      [](const fs::path& folder, const std::string& key, bool) -> lib::CommandResult {
        auto entries = companion::read_vidozod_history(folder, key);
        if (!entries) return lib::fail(std::move(entries.error()));
        json::TextWriter out = lib::answer_writer();
        // The entries are already JSON text, so they go in raw; written as a string they would
        // reach the page quoted.
        out.raw(*entries);
        return std::move(out).finish();
      });
}

lib::CommandResult vidozod_history_save(lib::CommandContext& ctx) {
  return on_named_book(
      ctx, [&] { return json::required_arg<std::vector<Json>>(ctx.args, ctx.name, "history"); },
      [](const fs::path& folder, const std::string& key,
         std::vector<Json> history) -> lib::CommandResult {
        if (auto saved = companion::save_vidozod_history(folder, key, Json(std::move(history)));
            !saved)
          return lib::fail(std::move(saved.error()));
        return json::OrderedJson(nullptr);
      });
}

}  // namespace quillstead::commands::vidozod
