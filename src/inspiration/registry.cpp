/*
 * Adds a book to the registry or refreshes its title and path by an upsert; replacing the row
 * instead would reset its `names`. It opens no transaction, so a caller's own transaction covers
 * it.
 */
#include "inspiration/registry.h"

namespace quillstead::inspiration {

std::expected<void, AppError> upsert_book_registry(db::Connection& conn, std::string_view book_uid,
                                                   std::string_view title, std::string_view path) {
  if (auto r = db::execute(conn,
                           "INSERT INTO books(book_uid,title,path) VALUES(?1,?2,?3)\n"
                           "             ON CONFLICT(book_uid) DO UPDATE SET "
                           "title=excluded.title,path=excluded.path",
                           book_uid, title, path);
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::inspiration
