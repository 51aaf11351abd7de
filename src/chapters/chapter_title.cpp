/*
 * Cleans a title and writes it to a live chapter, either at once or only if the chapter still
 * looks as the caller last saw it. Both ways end in the same store function, so cleaning and the
 * live test are the same for each.
 */
#include "chapters/chapter_title.h"

#include "structure/chapter_analysis.h"
#include "text/utf8.h"

namespace quillstead::chapters {

std::string clean_title(std::string_view title) {
  const auto trimmed = text::trim_white(title);
  return trimmed.empty() ? std::string(kUntitled) : std::string(trimmed);
}

std::expected<std::string, AppError> store_chapter_title(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view title) {
  std::string stored = clean_title(title);
  auto r = db::execute(conn,
                       "UPDATE chapters SET title = ?1 WHERE id IN "
                       "(SELECT id FROM live_chapters WHERE id = ?2)",
                       stored, chapter_id);
  if (!r) return std::unexpected(r.error());
  // SQLite counts a matched row even when the new title equals the old one, so zero means that no
  // live chapter has this id.
  if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());
  return stored;
}

std::expected<std::string, AppError> rename_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                    std::string_view title,
                                                    std::optional<std::string_view> expected_title,
                                                    std::int64_t active_draft) {
  // On this path active_draft is not compared and no transaction is opened here.
  if (!expected_title) return store_chapter_title(conn, chapter_id, title);
  // The check and the write in one write transaction, so no other connection
  // of the file can rename in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto chapter = ai::structure::load_chapter_analysis(conn, chapter_id);
  if (!chapter) return std::unexpected(chapter.error());
  // The comparison uses the stored title as it is; expected_title is not cleaned first, so extra
  // outer spaces in it cause a refusal.
  if (chapter->title != *expected_title || chapter->draft_id != active_draft)
    return std::unexpected(AppError::lore("章名已变化，请刷新后再试"));
  auto stored = store_chapter_title(conn, chapter_id, title);
  if (!stored) return stored;
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return stored;
}

}  // namespace quillstead::chapters
