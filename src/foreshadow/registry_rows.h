// The rows of the registry view that the author selects: removing their
// links or whole clue entries, and assigning their clues to a reveal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::foreshadow {

// A row as the view showed it: a group head, and the reveal the row stood
// for (none for a clue without reveal).
struct Selection {
  std::int64_t clue_id = 0;
  std::optional<std::int64_t> reveal_id;
  friend auto operator<=>(const Selection&, const Selection&) = default;
};

// `clueId` required, `revealId` optional or null, other keys ignored.
std::expected<Selection, std::string> read_selection(const json::Json& value);
std::expected<std::vector<Selection>, std::string> read_selections(const json::Json& value);

enum class RemoveMode { Clues, Links };
std::expected<RemoveMode, std::string> read_remove_mode(const json::Json& value);

// The number of links deleted (0 or 1).
std::expected<std::int64_t, AppError> delete_registry_link(db::Connection& conn,
                                                           std::int64_t clue_id,
                                                           std::int64_t reveal_id);

// Links: deletes each named link. Clues: deletes each named group, members
// first, then every anchor nothing uses any more. A named clue that has
// become a member of another group refuses the whole edit.
std::expected<void, AppError> remove_registry_rows(db::Connection& conn,
                                                   std::span<const Selection> rows,
                                                   RemoveMode mode);

// The reveal the selected clues are given: one that exists, or a new one
// made from a title.
struct ExistingReveal {
  std::int64_t reveal_id = 0;
};
struct NewReveal {
  std::string title;
};
using AssignTarget = std::variant<ExistingReveal, NewReveal>;
std::expected<AssignTarget, std::string> read_assign_target(const json::Json& value);

// Unlinks the rows' links (all but the target's) and links every selected
// clue to the target by hand; answers the target, none without one.
std::expected<std::optional<std::int64_t>, AppError> assign_clues_to_reveal(
    db::Connection& conn, std::span<const Selection> rows,
    const std::optional<AssignTarget>& target);

}  // namespace quillstead::foreshadow
