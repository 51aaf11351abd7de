// Moving an anchor to another passage, and making the current wording of
// changed passages their registration.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// Points the anchor at the passage, once the passage stands in its chapter,
// overlaps no other clue passage there, and every clue and reveal the anchor
// belongs to stays in order.
std::expected<void, AppError> repoint_registry_anchor(db::Connection& conn, std::int64_t anchor_id,
                                                      const foreshadow::SourceInput& passage);

// With an anchor: that anchor, refused when it cannot be located. Without:
// every anchor in a live chapter, skipping those that cannot be located.
// Answers how many registrations were rewritten; an anchor whose passage only
// moved keeps its registration.
std::expected<std::uint64_t, AppError> accept_current_passages(
    db::Connection& conn, std::optional<std::int64_t> anchor_id);

// foreshadow_repoint and foreshadow_accept_current.
void register_repoint_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
