// The relations already in force for a scanned chapter's people, as of the
// chapter before it: per pair, the usable evidence and the author's
// keyframes laid on a timeline by chapter, runs of equal entries collapsed,
// and the relation of the last run with the chapter where it began.
#pragma once

#include <vector>

#include "relation_scan/request.h"
#include "relations/state.h"

namespace quillstead::ai::relations {

// In the state's pair order, one per pair whose timeline is not empty. A
// keyframe or label-history entry whose chapter is not among the state's
// chapters is passed over.
std::vector<KnownRelation> collect_known_relations(
    const quillstead::relations::RelationState& state);

}  // namespace quillstead::ai::relations
