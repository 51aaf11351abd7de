// Soft deletion of cards: only `deleted_at` of the named cards changes, and
// the mention index is rebuilt in the same transaction, so no reader ever sees
// a deleted card's names still counted or a restored card's names missing.
// Everything else of a card (fields, links both ways, children's parent_id)
// stays, so a restore brings it back whole under its old id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::lore {

// EntityNotFound when the card is not live; with `seen` (the card JSON the
// caller last read) also "设定卡已经被修改，请重新查看" when the card differs.
std::expected<void, AppError> delete_entity(db::Connection& conn, std::int64_t entity_id,
                                            const std::optional<json::Json>& seen);
// EntityNotFound when the card is not a deleted one.
std::expected<void, AppError> restore_entity(db::Connection& conn, std::int64_t entity_id);

// The group forms pass over ids that name no card or a card already in the
// wanted state; only database failures stop them, and then nothing of the
// call remains.
std::expected<void, AppError> delete_entities(db::Connection& conn,
                                              std::span<const std::int64_t> ids);
std::expected<void, AppError> restore_entities(db::Connection& conn,
                                               std::span<const std::int64_t> ids);

}  // namespace quillstead::lore
