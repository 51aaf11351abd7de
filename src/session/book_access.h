// The checks every command on the open book makes under the open-book lock.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "error/app_error.h"
#include "lib/dispatch.h"
#include "session/app_state.h"

namespace quillstead::session {

// The open book when it is the one the page names (paths compared part by
// part) and, when given, the page shows its current draft: NoBookOpen without
// a book, BookChanged otherwise. The caller holds book_slot.
std::expected<work::OpenBook*, AppError> checked_book(AppState& state, std::string_view book_path,
                                                      std::optional<std::int64_t> active_draft);

// The two arguments every command on the open book's current draft carries.
struct BookArgs {
  std::string book_path;
  std::int64_t active_draft = 0;
};

// The book test of a command once the model it called is done, `lock`
// holding book_slot. A book that is closing is about to leave the slot: the
// answer is what the slot holds once it has gone (BookChanged when that takes
// longer than 30 seconds).
std::expected<work::OpenBook*, AppError> checked_book_after_call(AppState& state,
                                                                 std::unique_lock<std::mutex>& lock,
                                                                 const BookArgs& args);

// Reads `bookPath` and `activeDraftId`; the error is the shell's argument text.
std::expected<BookArgs, std::string> read_book_args(const lib::CommandContext& ctx);

// The book's two arguments and `chapterId`, for the commands on one chapter.
struct ChapterArgs {
  BookArgs book;
  std::int64_t chapter = 0;
};
std::expected<ChapterArgs, std::string> read_chapter_args(const lib::CommandContext& ctx);

// A running screenplay conversion keeps the episodes it generates: no other
// command may write them meanwhile.
std::optional<AppError> episode_busy_error(const work::OpenBook& book, std::int64_t draft_id,
                                           std::int64_t chapter_id);

// Runs `body` on the open book under the open-book lock once the book check
// passes; the lock is held until the answer is built.
template <class Body>
lib::CommandResult on_checked_book(lib::CommandContext& ctx, const BookArgs& args, Body&& body) {
  auto& state = ctx.shell.state<AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, args.book_path, args.active_draft);
  if (!book) return lib::fail(book.error());
  return body(**book);
}

// As on_checked_book, for the records the book keeps in its main file whatever
// the current draft (the arcs, the novel's volumes and AI results): `body`
// gets the main file's connection, after the open book when it takes both.
template <class Body>
lib::CommandResult on_book_file(lib::CommandContext& ctx, const BookArgs& args, Body&& body) {
  return on_checked_book(ctx, args, [&](work::OpenBook& book) -> lib::CommandResult {
    auto main = work::main_file_connection(book);
    if (!main) return lib::fail(main.error());
    if constexpr (std::is_invocable_v<Body&, work::OpenBook&, db::Connection&>)
      return body(book, **main);
    else
      return body(**main);
  });
}

}  // namespace quillstead::session
