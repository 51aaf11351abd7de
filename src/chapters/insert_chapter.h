// Adding a chapter to a draft: into the given volume or the draft's last one
// (made when the draft has none), under the first free default title.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::chapters {

struct NewChapter {
  std::int64_t id = 0;
  std::int64_t volume_id = 0;
  std::int64_t draft_id = 0;
  std::string title;
  std::int64_t sort = 0;
};

// Runs inside the caller's transaction. A screenplay chapter starts with the
// empty line list ["a"], a novel chapter with none.
std::expected<NewChapter, AppError> insert_chapter(db::Connection& conn, std::int64_t draft_id,
                                                   std::optional<std::int64_t> volume_id);

}  // namespace quillstead::chapters
