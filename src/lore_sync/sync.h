// The lore sync: brings a screenplay draft's copy of the setting up to date
// with the novel. Draft cards made by the author are linked to the novel
// cards they stand for; then every card, field, link, relation edit and
// story weave item the novel has and the draft lacks is added. What the
// draft already holds under a key stays, except a copied card the author
// deleted while the novel still has it, which comes back refilled.
#pragma once

#include <cstdint>
#include <optional>

#include "db/sqlite.h"
#include "lore_sync/snapshot.h"

namespace quillstead::lore_sync {

// Runs inside the caller's BEGIN IMMEDIATE on the draft's own file; answers
// the draft's origin map as the writes left it.
db::Result<OriginMap> sync_lore(db::Connection& conn, std::int64_t draft_id,
                                const LoreSnapshot& novel);

// The card's header follows `theirs` and the card is live again; alias and
// exclude rows are replaced when they differ from `current`'s (or there is
// no current card).
db::Result<void> update_synced_card(db::Connection& conn, std::int64_t card_id,
                                    const std::map<std::int64_t, std::int64_t>& by_key,
                                    const SnapshotCard* current, const SnapshotCard& theirs);

}  // namespace quillstead::lore_sync
