/*
 * Chooses which of an open book's connections serves a request, and takes the book's state apart
 * at the end. A draft stored in the main file shares `conn` with it; otherwise the main file gets
 * a second connection, cached in `main_conn`. The destructor goes through the same reset helpers.
 */
#include "work/open_book.h"

#include "work/connection.h"
#include "work/paths.h"

namespace quillstead::work {

void reset_book_session(BookSession& session) {
  // Raised first, because the reset below destroys the task that holds the flag.
  if (session.task) session.task->cancel.raise();
  session.task.reset();
  session.task_id.clear();
  session.caches.reset();
}

void reset_registry_state(OpenBook& book) {
  book.registry_session.reset();
  book.registry_history = foreshadow::RegistryHistory{};
  book.report_view = {};
  book.issued.clear();
}

bool draft_in_main_file(const OpenBook& book) {
  return same_path_components(book.draft_file.native(), book.path.native());
}

std::expected<db::Connection*, AppError> main_file_connection(OpenBook& book) {
  if (draft_in_main_file(book)) return &book.conn;
  // A failed open leaves `main_conn` empty, so the next call tries again.
  if (!book.main_conn) {
    auto opened = open_work_connection(book.path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    book.main_conn = std::move(*opened);
  }
  return &*book.main_conn;
}

std::expected<db::Connection*, AppError> draft_connection(OpenBook& book, std::int64_t draft_id) {
  // With draft 3 current, id 3 gives `conn` and id 1 the main file's connection.
  if (draft_id == book.draft_id) return &book.conn;
  return main_file_connection(book);
}

std::expected<BookInfo, AppError> open_book_summary(OpenBook& book) {
  auto main = main_file_connection(book);
  if (!main) return std::unexpected(main.error());
  // Both connections are the same one when the draft lives in the main file.
  return book_summary(**main, book.conn, book.path, book.draft_id);
}

OpenBook::~OpenBook() {
  conn.close();
  main_conn.reset();
  token.reset();
  reset_book_session(session);
  if (relation_scan.running) relation_scan.running->cancel();
  relation_scan.running.reset();
  script_run.reset();
  script_conn.reset();
  if (storyboard_run) storyboard_run->cancel.raise();
  storyboard_run.reset();
  ai::llm::drop_active_request(plan_session);
  ai::llm::drop_active_request(world_session);
  ai::llm::drop_active_request(continue_session);
  ai::llm::drop_vidozod_session(companion_session);
  for (auto& table : keyed) table.clear();
  reset_registry_state(*this);
  // Implicit destruction would release this last-declared member first, with connections still
  // open.
  lock.release();
}

}  // namespace quillstead::work
