// The novel's setting at one novel chapter written into a screenplay draft as
// rows that take effect at one episode: only the differences, bounded by the
// episode, never touching the author's own cards or trashed fields.
#pragma once

#include <cstdint>
#include <optional>

#include "db/sqlite.h"
#include "facts/dated_facts.h"
#include "lore_sync/snapshot.h"

namespace quillstead::lore_sync {

// `conversion`: the card headers follow the novel and the episode's own rows
// are replaced; off (a catch-up), a key whose row in force starts at the
// episode and a pair the draft has an edit of are left alone.
db::Result<void> write_synced_fields(db::Connection& conn, std::int64_t draft_id,
                                     std::int64_t episode_id, std::int64_t novel_position,
                                     const OriginMap& origins, const LoreSnapshot& novel,
                                     bool conversion);

// The stored row behind a row in force: the same sort first, then the
// highest id.
db::Result<std::optional<std::int64_t>> find_equal_card_row(const facts::FactRow& row,
                                                            db::Connection& conn);

}  // namespace quillstead::lore_sync
