// The card types a book knows: the seven built-in ids, whose order every
// typed card list keeps, and the author's categories, which count only while
// their row in `custom_entity_types` exists. Creating a card goes through
// insert_entity_row so that no card ever gets an unchecked type.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore {

inline constexpr std::array<std::string_view, 7> kBuiltinTypes = {
    "person", "place", "item", "ability", "faction", "rule", "other"};
inline constexpr std::string_view kCustomPrefix = "custom:";
// The rank of every author category (and of any stored type the program no
// longer knows): after the built-in ones.
inline constexpr int kCustomRank = 7;

// 0–6 for the built-in ids (exact bytes), 7 for everything else.
int type_rank(std::string_view type);

// Accepts a built-in id or the exact id of an existing category; anything
// else, the empty text included, is UnknownEntityType carrying the text as
// sent. Only reads.
std::expected<void, AppError> check_entity_type(db::Connection& conn, std::string_view type);

// The stored type of card `id`, or none when there is no such row (or, with
// `live_only`, no live one). Only reads.
db::Result<std::optional<std::string>> entity_type_of(db::Connection& conn, std::int64_t id,
                                                      bool live_only);

// Inserts a live manual card of a checked type; the name is trimmed and an
// empty one becomes "未命名". Runs in the caller's transaction.
std::expected<std::int64_t, AppError> insert_entity_row(db::Connection& conn, std::string_view type,
                                                        std::string_view name);

}  // namespace quillstead::lore

namespace quillstead::lore {

// A draft that is neither the book's own nor kept in a companion file.
inline AppError draft_not_found() { return AppError::lore("找不到这份稿件"); }

}  // namespace quillstead::lore
