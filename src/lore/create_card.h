// Creating a card: one write transaction that inserts the checked card, folds
// stored relation edits into the people's links when the card is a person,
// and rebuilds the mention index so the new name is found at once. Nothing of
// it remains when any step fails.
#pragma once

#include <expected>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/card_reader.h"

namespace quillstead::lore {

// `kind` is compared exactly as sent; the answer is the new card in full.
std::expected<EntityCard, AppError> create_entity(db::Connection& conn, std::string_view kind,
                                                  std::string_view name);

}  // namespace quillstead::lore
