// Every name and alias of the live cards, exactly as stored, mapped to the
// card: the index against which names written by the model are resolved.
// When several cards share a text, the card with the lowest id holds it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>

#include "ai/results/entity_index.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::results {

// The `names` member of the entity index, read alone until the whole index
// has a loader.
using CardNames = std::unordered_map<std::string, IndexedCard>;

std::expected<CardNames, AppError> load_card_names(db::Connection& conn);

}  // namespace quillstead::ai::results
