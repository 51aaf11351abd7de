#include "work/new_book.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ai/structure/stages.h"
#include "chapters/word_count.h"
#include "text/utf8.h"
#include "work/connection.h"
#include "work/drafts.h"
#include "work/migrate.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

AppError dberr(const db::Error& e) { return e.to_app_error(); }

std::expected<void, AppError> fill_new_file(db::Connection& conn, const std::string& title,
                                            const NewBookContent& content) {
  if (auto r = conn.exec("PRAGMA application_id = " + std::to_string(kApplicationId) + ";"); !r)
    return std::unexpected(dberr(r.error()));
  if (auto r = configure_work_connection(conn); !r) return r;
  if (auto r = migrate_work_db(conn); !r) return r;
  // No other connection knows the file yet.
  auto tx = db::Transaction::begin(conn, db::Transaction::Kind::Deferred);
  if (!tx) return std::unexpected(dberr(tx.error()));
  auto st = conn.prepare(
      "INSERT INTO meta (key, value) VALUES ('title', ?1), ('story_weave_color_seed', CAST(random() AS TEXT))");
  if (!st) return std::unexpected(dberr(st.error()));
  st->bind(1, title);
  if (auto r = st->run(); !r) return std::unexpected(dberr(r.error()));
  if (auto r = content(conn); !r) return r;
  if (auto r = tx->commit(); !r) return std::unexpected(dberr(r.error()));
  return {};
}

}  // namespace

std::expected<NewBook, AppError> create_new_book_file(const fs::path& path, std::string_view title,
                                                      const NewBookContent& content) {
  std::string trimmed(text::trim_white(title));
  if (trimmed.empty()) return std::unexpected(AppError::empty_title());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(AppError::already_exists(path.string()));
    return std::unexpected(AppError::io(std::error_code(errno, std::generic_category())));
  }
  ::close(fd);
  // The empty file now reserves the name; from here on a failure removes it.
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  std::expected<void, AppError> filled;
  if (!conn) {
    filled = std::unexpected(dberr(conn.error()));
  } else {
    conn->set_busy_timeout(kBusyTimeoutMs);
    filled = fill_new_file(*conn, trimmed, content);
  }
  if (!filled) {
    if (conn) conn->close();
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(fs::path(path.native() + "-journal"), ignored);
    return std::unexpected(filled.error());
  }
  return NewBook{std::move(*conn), std::move(trimmed)};
}

std::expected<void, AppError> seed_first_draft(db::Connection& conn, bool is_script) {
  if (!is_script) return insert_starter_volume(conn);
  auto draft = insert_script_draft_row(conn, "剧本", 1);
  if (!draft) return std::unexpected(draft.error());
  auto volume = conn.prepare("INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, ?1)");
  if (!volume) return std::unexpected(dberr(volume.error()));
  volume->bind(1, *draft);
  if (auto r = volume->run(); !r) return std::unexpected(dberr(r.error()));
  // The first episode of a fresh draft: its only volume, the first default
  // episode title, the first place.
  auto chapter = conn.prepare(
      "INSERT INTO chapters (volume_id, draft_id, title, sort, arc_id, script_lines)\n"
      "VALUES (?1, ?2, '第1集', 0, NULL, NULL)");
  if (!chapter) return std::unexpected(dberr(chapter.error()));
  chapter->bind(1, conn.last_insert_rowid()).bind(2, *draft);
  if (auto r = chapter->run(); !r) return std::unexpected(dberr(r.error()));
  return write_current_draft(conn, *draft);
}

std::expected<void, AppError> write_imported_volumes(const std::vector<ImportVolume>& volumes, db::Connection& conn) {
  auto chapter = conn.prepare(
      "INSERT INTO chapters (volume_id, title, sort, content, word_count)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!chapter) return std::unexpected(dberr(chapter.error()));
  std::int64_t volume_sort = 0;
  for (const auto& volume : volumes) {
    if (volume.chapters.empty()) continue;
    std::string title(text::trim_white(volume.title));
    if (title.empty()) title = "正文";
    auto insert = conn.prepare("INSERT INTO volumes (title, sort) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(dberr(insert.error()));
    insert->bind(1, title).bind(2, volume_sort++);
    if (auto r = insert->run(); !r) return std::unexpected(dberr(r.error()));
    std::int64_t volume_id = conn.last_insert_rowid();
    std::int64_t i = 0;
    for (const auto& c : volume.chapters) {
      std::string content = ai::structure::normalize_newlines(c.content);
      std::string chapter_title(text::trim_white(c.title));
      if (chapter_title.empty()) chapter_title = "无题";
      chapter->reset();
      chapter->bind(1, volume_id).bind(2, chapter_title).bind(3, i++).bind(4, content)
          .bind(5, chapters::count_visible_chars(content));
      if (auto r = chapter->run(); !r) return std::unexpected(dberr(r.error()));
    }
  }
  return {};
}

}  // namespace quillstead::work
