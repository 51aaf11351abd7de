// A copy of a connection's main database made page for page with SQLite's
// online backup, under the source's read lock: the file as it stands, with
// none of the schema parsing and index rebuilding that a "VACUUM INTO"
// pays for. The caller owns where the copy goes (a temporary name, a move).
#pragma once

#include <filesystem>

#include "db/sqlite.h"

namespace quillstead::db {

// Copies every page of `source`'s main database into the empty file at
// `target`, which must exist (it is never created here, so its mode is the
// caller's), and syncs it before answering. A copy that fails leaves
// `target` in any state: it is the caller's to remove. `source` must not be
// in a write transaction.
Result<void> copy_pages_into(Connection& source, const std::filesystem::path& target);

}  // namespace quillstead::db
