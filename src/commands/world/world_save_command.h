// world_save: the page's complete new world document, draft, picture and the
// cards it makes or takes back, applied in one transaction against the state
// the page read, answered with the new state or, asked with `stampsOnly`, its
// stamps (`keepRoutes`: see apply_world_edit); world_image: a stored picture of the board.
#pragma once

#include <expected>

#include "commands/world/world_checks.h"
#include "commands/world/world_edit.h"
#include "commands/world/world_patch.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lib/dispatch.h"

namespace quillstead::world {

inline constexpr std::string_view kWorldStaleText =
    "另一个窗口改过地图、设定或推演，未覆盖。请重新读取后核对。";
inline constexpr std::string_view kCardsTouchedText = "新建的卡又有了改动，不能连同地图一起撤销。";
inline constexpr std::size_t kMaxWorldTextBytes = 16'000'000;
inline constexpr std::size_t kMaxSimTextBytes = 1'000'000;
inline constexpr std::size_t kMaxImageDataBytes = 12'000'000;

// Everything inside the caller's IMMEDIATE transaction; on failure the
// caller rolls back. Answers the board state after the save. With
// `keep_routes`, a kept version sent without its routes keeps the stored ones
// of the same id (a page that drew the board before reading them).
std::expected<json::Json, AppError> apply_world_edit(db::Connection& conn, Edit& edit,
                                                     bool keep_routes = false);

// The stored document as the last patch left it, kept by the open book so
// that a run of drags does not read the whole board back each time. Good
// only while the connection's change mark is the one taken after that save.
struct PatchedBoard {
  db::ChangeMark mark;
  std::int64_t revision = 0;
  json::Json world;
  CardUses uses;
};

// The same for a patch: the stored document with the patch applied is
// checked and written as a whole save of it would be, after the cards it
// creates, removes or restores. Answers the new {revision, stamp,
// draftStamp}, with the new `cards` and `nextId` when cards changed. `kept` is used when still good
// and left holding the new document (its mark for the caller to set after commit).
std::expected<json::Json, AppError> apply_world_patch_edit(db::Connection& conn,
                                                           const PatchEdit& edit,
                                                           PatchedBoard& kept);

// What a save answers: the board state, or for a page that holds the
// document and draft it sent (`stamps_only`) the new revision and stamps
// alone, unless cards changed and it needs the new card list as well.
json::Json world_save_answer(json::Json state, const Edit& edit, bool stamps_only);

}  // namespace quillstead::world

namespace quillstead::commands {

void register_world_save_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
