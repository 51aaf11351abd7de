// The open-book check as the commands of several subjects run it, beside
// session::on_checked_book: for a book named by its path alone, and for a
// result that is turned into JSON only after the lock is released.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/dispatch.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

// Runs `body` on the open book when it is the one `book_path` names,
// whichever draft it shows; the open-book lock is held until the answer is
// built.
template <class Body>
lib::CommandResult on_named_book(lib::CommandContext& ctx, std::string_view book_path,
                                 Body&& body) {
  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, book_path, std::nullopt);
  if (!book) return lib::fail(book.error());
  return body(**book);
}

// The result of `body` (an expected) under the open-book lock once the book
// check passes; the lock is released before the caller turns it into JSON.
template <class Body>
auto result_on_checked_book(lib::CommandContext& ctx, const session::BookArgs& args, Body&& body)
    -> decltype(body(std::declval<work::OpenBook&>())) {
  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, args.book_path, args.active_draft);
  if (!book) return std::unexpected(std::move(book.error()));
  return body(**book);
}

}  // namespace quillstead::commands
