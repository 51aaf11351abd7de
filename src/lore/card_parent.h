// A card's place in its type's tree: the checks every parent choice runs and
// the plain parent change. The tree is walked through every stored
// `parent_id`, soft-deleted cards included, so a card deleted in between
// cannot hide a cycle that its restore would close.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore {

// Whether `b` is `a` itself or one of a's ancestors. Each card is visited
// once, so a cycle already stored ends the walk. Only reads.
db::Result<bool> load_card_ancestors(db::Connection& conn, std::int64_t a, std::int64_t b);

// Whether the live card `parent_id` may stand above `card_id` for a card of
// `type`: EntityNotFound for no live parent, then "上级只能是同一类的设定",
// "不能把自己设为上级" and "不能把自己的下级设为上级", in that order. Only reads.
std::expected<void, AppError> check_parent_choice(db::Connection& conn, std::int64_t card_id,
                                                  std::string_view type, std::int64_t parent_id);

// Puts the live card under `parent_id`, or at the top level when none. The
// answer is the live parent the card had before, whether or not anything
// changed; a refused choice writes nothing.
std::expected<std::optional<std::int64_t>, AppError> set_entity_parent(
    db::Connection& conn, std::int64_t entity_id, std::optional<std::int64_t> parent_id);

}  // namespace quillstead::lore
