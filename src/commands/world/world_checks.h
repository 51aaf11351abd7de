// Everything a saved world document must hold beyond its form: map ranges,
// the size limits, one id set for eras, ties, shapes and versions, the card
// icons, each tie, shape and version, and that every card it names is of the
// type its place demands. Only reads; the first failure ends the check.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "commands/world/world_document.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::world {

// Every row of `entities`, deleted cards included: id → type.
using CardTypes = std::unordered_map<std::int64_t, std::string>;

// (card id, type) pairs the stored document uses, so that a card whose type
// changed since keeps counting as what the board already made of it.
struct CardUse {
  std::int64_t id = 0;
  std::string type;
  bool operator==(const CardUse&) const = default;
};
struct CardUseHash {
  std::size_t operator()(const CardUse& use) const;
};
using CardUses = std::unordered_set<CardUse, CardUseHash>;

// The uses of an already read document.
CardUses card_uses(const WorldDocument& document);

// The card exists (any state) and is of `type` now or was used as one.
bool card_has_type(const CardTypes& types, const CardUses& old_uses, std::int64_t id,
                   std::string_view type);

// With the card uses of the document the save replaces already at hand.
std::expected<void, AppError> validate_world_document(const WorldDocument& document,
                                                      db::Connection& conn,
                                                      const CardUses& old_uses);

// `stored` is the document the save replaces (null for none); it must read
// as a document, else kOldWorldText.
std::expected<void, AppError> validate_world_document(const WorldDocument& document,
                                                      db::Connection& conn,
                                                      const json::Json& stored);

}  // namespace quillstead::world
