// Pictures the board no longer uses. A save keeps every picture it stored,
// since the page's undo may point the map back at an earlier one; once the
// book is opened anew no page holds such a step, and a picture the stored
// document does not name can go.
#pragma once

#include <cstddef>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::world {

// Deletes, in one transaction, every row of world_images whose id is not a
// text anywhere in the stored document or draft (a key, or a value of a key
// given twice, counts too); answers how many. Keeps everything when either
// of them is not JSON. Writes nothing when nothing goes.
std::expected<std::size_t, AppError> sweep_unnamed_world_images(db::Connection& conn);

}  // namespace quillstead::world
