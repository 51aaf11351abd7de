// Adding a chapter (an episode in a screenplay draft) at the end of a volume:
// the given one, or the draft's last, made when the draft has none, under the
// first free default title. Shared by chapter creation, new books and new
// screenplay drafts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "chapters/catalogue.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/script_line.h"

namespace quillstead::chapters {

// The one line of a new episode: a scene heading "scene-1", day, interior.
std::vector<script::ScriptLine> new_episode_script_lines();

// Runs inside the caller's transaction and neither begins nor ends one.
// A given volume that is not one of the draft's fails with InvalidOrder.
std::expected<CatalogueChapter, AppError> insert_chapter(db::Connection& conn,
                                                         std::int64_t draft_id,
                                                         std::optional<std::int64_t> volume_id);

// The one episode of a new blank screenplay draft (work::NewScriptDraft).
std::expected<void, AppError> add_first_episode(db::Connection& conn, std::int64_t draft_id);

}  // namespace quillstead::chapters
