// What the card editor offers when the author starts a new line under
// "其他资料": field names that other live cards of the same type use, most
// widely used first, and the card's own removed lines that can come back.
// Only reads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/card_rows.h"

namespace quillstead::lore {

inline constexpr std::size_t kMaxFieldSuggestions = 5;

struct FieldOptions {
  std::vector<std::string> suggestions;
  std::vector<RemovedField> removed;  // newest entry first
};

// The options of the live card `card_id`; EntityNotFound when it is not one.
// A suggestion is never a built-in field key of the type, a name the card
// already has, or the name of one of its live trash entries.
std::expected<FieldOptions, AppError> load_card_field_options(db::Connection& conn,
                                                              std::int64_t card_id);

json::OrderedJson field_options_json(const FieldOptions& options);

}  // namespace quillstead::lore
