// The pair timelines of the relation state: accepted evidence folded into
// one list of changes per pair of persons, and the author's keyframes (the
// relation_edits rows and the cards' relation links) attached to the pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "relations/evidence_status.h"
#include "relations/roster.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {

// An accepted evidence with the label, key, kind and direction it shows in
// its pair.
struct TimelineChange {
  AcceptedChange accepted;
  std::string label;
  std::optional<std::string> relation_key;
  RelationKind kind = RelationKind::Interaction;
  PairDirection direction = PairDirection::Mutual;
  ChangeSource source = ChangeSource::Ai;
  bool kinship = false;  // the label is a kinship word of the built-in table
};

// By chapter ordinal, located start and evidence id, each with its label,
// key, kind and direction decided.
std::vector<TimelineChange> order_changes(std::vector<AcceptedChange> accepted);

// The confirmed identities among `changes` (on a ready, not ignored chapter,
// told in the present as a state), in their order.
std::vector<IdentityFact> identity_facts(const std::vector<TimelineChange>& changes);

// The people and pairs in the order they first appear.
struct PairTable {
  std::vector<ResolvedPerson> people;
  std::vector<RelationPairState> pairs;
  std::unordered_set<std::string> person_keys;
  std::unordered_map<std::string, std::size_t> pair_index;

  void add_person(const ResolvedPerson& person);
  RelationPairState& pair_for(const RelationPair& pair);
};

// Each change joins an earlier change of its pair that says the same, or
// starts a new one.
void fold_changes(std::vector<TimelineChange> changes, PairTable& table);

// The author's keyframes up to the cutoff (`in_range`), in order by `ordinals` (at least every
// chapter in range); undated card links only `at_latest`. A keyframe whose actors or wordings
// cannot be read fails; one whose actors do not resolve is skipped.
db::Result<void> attach_keyframes(db::Connection& conn, const PersonRoster& roster,
                                  const InRangeChapters& in_range, const ChapterOrdinals& ordinals,
                                  bool at_latest, PairTable& table);

}  // namespace quillstead::relations
