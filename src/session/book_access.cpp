/*
 * Decides whether a command may work on the book in the slot, and reads the arguments that name
 * that book. A command parses its arguments first, then checks them with `book_slot` locked. The
 * pointer it gets is owned by the slot, so it must not be used after the lock is released.
 */
#include "session/book_access.h"

#include <chrono>
#include <thread>

#include "convert/run_state.h"
#include "json/args.h"
#include "work/paths.h"

namespace quillstead::session {

std::expected<work::OpenBook*, AppError> checked_book(AppState& state, std::string_view book_path,
                                                      std::optional<std::int64_t> active_draft) {
  auto& book = state.book_slot.value;
  if (!book) return std::unexpected(AppError::no_book_open());
  if (!work::same_path_components(book_path, book->path.native()))
    return std::unexpected(AppError::book_changed());
  // Without a draft id this test is skipped and a matching path is enough.
  if (active_draft && *active_draft != book->draft_id)
    return std::unexpected(AppError::book_changed());
  return book.get();
}

namespace {

// How long a finished call waits for a closing book to leave, and how often
// it looks.
constexpr std::chrono::seconds kClosingWait{30};
constexpr std::chrono::milliseconds kClosingPoll{20};

}  // namespace

std::expected<work::OpenBook*, AppError> checked_book_after_call(AppState& state,
                                                                 std::unique_lock<std::mutex>& lock,
                                                                 const BookArgs& args) {
  const auto until = std::chrono::steady_clock::now() + kClosingWait;
  // The slot is read afresh on each pass, since it may have been emptied or refilled while
  // unlocked. When no book is closing, the loop is skipped and the lock is never let go.
  while (state.book_slot.value && state.book_slot.value->session.closing &&
         std::chrono::steady_clock::now() < until) {
    // Whoever closes the book needs this lock to empty the slot, so sleeping with it held would
    // use up the whole wait. It is taken again before the next look, and the caller gets it back
    // locked on every return.
    lock.unlock();
    std::this_thread::sleep_for(kClosingPoll);
    lock.lock();
  }
  if (state.book_slot.value && state.book_slot.value->session.closing)
    return std::unexpected(AppError::book_changed());
  // The full check runs again because the slot may now be empty, which gives NoBookOpen, or hold a
  // different book or draft, which gives BookChanged.
  return checked_book(state, args.book_path, args.active_draft);
}

std::expected<BookArgs, std::string> read_book_args(const lib::CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return std::unexpected(path.error());
  auto active = json::required_arg<std::int64_t>(ctx.args, ctx.name, "activeDraftId");
  if (!active) return std::unexpected(active.error());
  return BookArgs{std::move(*path), *active};
}

std::expected<ChapterArgs, std::string> read_chapter_args(const lib::CommandContext& ctx) {
  auto book = read_book_args(ctx);
  if (!book) return std::unexpected(std::move(book.error()));
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  return ChapterArgs{std::move(*book), *chapter};
}

std::optional<AppError> episode_busy_error(const work::OpenBook& book, std::int64_t draft_id,
                                           std::int64_t chapter_id) {
  return convert::episode_busy_error(book, draft_id, chapter_id);
}

}  // namespace quillstead::session
