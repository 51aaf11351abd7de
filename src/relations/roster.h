// The person roster and the folding of the author's relation edits into the
// card links, as the schema upgrade needs them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::relations {

struct PersonRoster;  // defined with the relations code

std::expected<std::shared_ptr<PersonRoster>, AppError> load_person_roster(db::Connection& conn,
                                                                          bool include_deleted);

// The ids of the relation edits that were folded into card links (and deleted).
std::expected<std::vector<std::int64_t>, AppError> align_relation_links(db::Connection& conn,
                                                                       const PersonRoster& roster);

}  // namespace quillstead::relations
