// Keeping the relation records in step with a renamed person: the people of
// relation plans and edits that are known only by a written name are pinned
// to the card while its old name still resolves to it, so a rename does not
// cut them off; the stored edits are then folded into the card links again.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "relations/roster.h"

namespace quillstead::relations {

// Inside the caller's transaction, before the card's name or aliases change.
std::expected<void, AppError> rename_in_relation_actors(db::Connection& conn, std::int64_t card_id);

// The live people's roster, after folding the stored relation edits into
// their links. Inside the caller's transaction.
std::expected<std::shared_ptr<PersonRoster>, AppError> load_aligned_roster(db::Connection& conn);

}  // namespace quillstead::relations
