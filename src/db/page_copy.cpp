#include "db/page_copy.h"

#include <memory>

namespace quillstead::db {

Result<void> copy_pages_into(Connection& source, const std::filesystem::path& target) {
  auto copy = Connection::open(target, Connection::Mode::ReadWrite);
  if (!copy) return std::unexpected(std::move(copy.error()));
  // No journal beside a file no one reads yet: a copy cut short is a
  // temporary its caller removes, never a database to roll back.
  if (auto r = copy->exec("PRAGMA journal_mode = OFF"); !r) return r;
  sqlite3_backup* raw = sqlite3_backup_init(copy->raw(), "main", source.raw(), "main");
  if (raw == nullptr) return std::unexpected(copy->last_error(sqlite3_errcode(copy->raw())));
  // One step takes the source's read lock once and copies every page under
  // it; the commit that ends the step syncs the copy (synchronous is FULL).
  const int stepped = sqlite3_backup_step(raw, -1);
  const int finished = sqlite3_backup_finish(raw);
  if (stepped != SQLITE_DONE)
    return std::unexpected(finished != SQLITE_OK ? copy->last_error(finished)
                                                 : error_of_code(stepped));
  if (finished != SQLITE_OK) return std::unexpected(copy->last_error(finished));
  return {};
}

}  // namespace quillstead::db
