// The people acting in a screenplay draft without a setting card: names
// written into scene casts, and speakers of speech lines linked to no card.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::script {

// Adds one episode's names. An unreadable stored array stands for action
// lines only, so that episode adds nothing.
void add_uncarded_names(std::string_view text, std::optional<std::string_view> stored,
                        std::set<std::string, std::less<>>& names);

// Every live episode of the draft on `conn`, each name once, in byte order.
std::expected<std::vector<std::string>, AppError> uncarded_names(db::Connection& conn,
                                                                 std::int64_t draft_id);

}  // namespace quillstead::script
