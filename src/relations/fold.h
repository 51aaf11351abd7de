// Folding the author's keyframes (relation_edits rows) into the card links:
// once both people of a keyframe resolve to person cards, what it says is
// written into the pair's links at its chapter and the row is deleted, so
// that settled relations live in one place. Keyframes that do not resolve
// wait for a later fold. Runs inside the caller's write transaction, which
// must roll back on an error: earlier keyframes' writes are not undone here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/sqlite.h"
#include "relations/links.h"
#include "relations/roster.h"

namespace quillstead::relations {

// One folded keyframe, for callers that keep undo data.
struct RelationChange {
  std::array<RelationPersonRef, 2> actors;  // the pair's a, then b, as cards
  std::vector<PairRowsAtChapter> before;    // one capture, the keyframe still listed
  std::vector<PairRowsAtChapter> after;     // one capture, after its row was deleted
  friend bool operator==(const RelationChange&, const RelationChange&) = default;
};

// Folds every keyframe that resolves, in ascending id; one change per fold.
// The roster decides which cards count (the upgrade also counts deleted ones).
db::Result<std::vector<RelationChange>> align_relation_links(db::Connection& conn,
                                                             const PersonRoster& roster);

// Writes a keyframe's two wordings into the pair's links at `chapter`:
// `first` (the first actor's card) gets the "from" wording, `second` the "to"
// one. `links` are the pair's links there as find_pair_link_at_chapter read
// them. A wording label over 48 characters fails before any write.
db::Result<void> update_link_from_edit(db::Connection& conn, std::int64_t first,
                                       std::int64_t second, std::optional<std::int64_t> chapter,
                                       const RelationWordings& wordings,
                                       const std::vector<LinkRow>& links,
                                       std::optional<Affinity> affinity,
                                       std::optional<std::int64_t> replaces_chapter);

}  // namespace quillstead::relations
