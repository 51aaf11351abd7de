/*
 * Chooses the connection a draft is read through, and gathers from the separate draft files the
 * source chapters that episodes were made from. Both paths find a draft's file in the list kept by
 * the main database and open it through that main connection. The first hands what it opened to
 * the returned DraftRead, while the second lets each draft connection close at the end of its loop
 * turn.
 */
#include "chapters/draft_read.h"

#include "chapters/catalogue.h"
#include "work/book_state.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"

namespace quillstead::chapters {

std::expected<DraftRead, AppError> draft_read_connection(work::OpenBook& book,
                                                         std::int64_t active_draft,
                                                         std::optional<std::int64_t> draft_id) {
  if (!draft_id || *draft_id == active_draft) return DraftRead(book.conn, active_draft);
  auto main = work::open_work_readonly(book.path);
  if (!main) return std::unexpected(main.error());
  // Only the error counts here: the flag is dropped, so a novel and a screenplay draft pass alike.
  if (auto live = draft_is_script(*main, *draft_id); !live) return std::unexpected(live.error());
  auto primary = work::primary_draft_id(*main);
  if (!primary) return std::unexpected(primary.error());
  if (*primary == *draft_id) return DraftRead(std::move(*main), std::nullopt, *draft_id);
  auto files = work::list_draft_files(*main);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    if (file.draft_id != *draft_id) continue;
    auto opened = work::open_draft_file(*main, book.path, file);
    if (!opened) return std::unexpected(opened.error());
    // Both connections move into the result, so the main one stays open as long as the draft
    // file's; conn() prefers the latter.
    return DraftRead(std::move(*main), std::move(*opened), *draft_id);
  }
  return std::unexpected(AppError::script("找不到这份稿件"));
}

std::expected<std::unordered_set<std::int64_t>, AppError> adapted_in_draft_files(
    db::Connection& main, const std::filesystem::path& book_path) {
  auto drafts = work::list_live_drafts(main);
  if (!drafts) return std::unexpected(drafts.error());
  auto files = work::list_draft_files(main);
  if (!files) return std::unexpected(files.error());
  std::unordered_set<std::int64_t> live;
  for (const auto& d : *drafts) live.insert(d.id);
  std::unordered_set<std::int64_t> adapted;
  for (const auto& file : *files) {
    if (!live.contains(file.draft_id)) continue;
    auto conn = work::open_draft_file(main, book_path, file);
    if (!conn) continue;
    // DISTINCT works within one file; the set merges across files, so chapter 7 adapted in two
    // drafts is reported once.
    if (auto r = db::for_each_row(
            *conn,
            "SELECT DISTINCT s.source_chapter_id FROM script_sources s JOIN live_chapters c ON "
            "c.id=s.chapter_id WHERE s.source_draft_id=1 AND s.source_chapter_id IS NOT NULL",
            [&](const db::Statement& row) { adapted.insert(row.int64(0)); });
        !r)
      return std::unexpected(r.error());
  }
  return adapted;
}

}  // namespace quillstead::chapters
