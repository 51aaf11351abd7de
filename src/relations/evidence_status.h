// The status of each evidence inside the relation state: it either needs the
// author (a pending entry with its reason) or is accepted and goes on into
// its pair's timeline; accepted evidence may in addition be offered for
// adoption. Also the chapters whose evidence rests on an earlier chapter that
// changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "relations/baseline.h"
#include "relations/observations.h"
#include "relations/revelations/evaluate.h"
#include "relations/roster.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {

// An evidence without a reason, on its way into its pair's timeline.
struct AcceptedChange {
  std::array<ResolvedPerson, 2> persons;  // from, to
  RelationEvidence evidence;
  // The review's correction, else the payload's change; inside `row`.
  const RelationCorrection* effective = nullptr;
  const ObservationRow* row = nullptr;
  std::optional<RevelationHit> hit;
  std::int64_t chapter_ordinal = 0;
  std::uint64_t start = 0;  // located
  bool under_correction = false;
  bool chapter_ignored = false;
  bool chapter_ready = false;
};

// A pending identity evidence that a confirmed identity of the same pair
// may make redundant.
struct IdentityRepeat {
  std::size_t entry = 0;  // index into the pending list as classify_evidence built it
  std::string key;        // identity_key of its two people and direction
  std::int64_t chapter_ordinal = 0;
};

// A confirmed identity of the timeline (after the kinship label took over).
struct IdentityFact {
  std::string key;  // identity_key
  std::int64_t chapter_ordinal = 0;
  std::string label;
};

struct EvidenceOutcome {
  std::vector<PendingEvidence> pending;
  std::unordered_set<std::int64_t> context_update;
  std::vector<AcceptedChange> accepted;
  std::vector<IdentityRepeat> repeats;
};

// Chapters found by id: one flat list sorted by id, where a hash map would
// allocate once per chapter. At a repeated id the first added is found.
class InRangeChapters {
 public:
  void reserve(std::size_t n) { by_id_.reserve(n); }
  void add(const ScanChapter& chapter) { by_id_.push_back(&chapter); }
  // Once after the last add, before any find.
  void seal();
  const ScanChapter* find(std::int64_t id) const;
  bool contains(std::int64_t id) const { return find(id) != nullptr; }

 private:
  std::vector<const ScanChapter*> by_id_;
};

struct EvidenceScope {
  const PersonRoster& roster;
  // Chapters up to and including the cutoff.
  const InRangeChapters& in_range;
  const ChapterOrdinals& ordinals;  // every chapter of the list
  // Off for a reader of the pairs alone: no pending entry is made.
  bool list_pending = true;
};

// Statuses of `rows` in list order; rows of chapters outside the range are
// skipped. `hits` are the revelation hits by overturned evidence id; each is
// used once. The pending list is in row order. `rows` must outlive the
// accepted changes, which point into it.
db::Result<EvidenceOutcome> classify_evidence(db::Connection& conn, const EvidenceScope& scope,
                                              const std::vector<ObservationRow>& rows,
                                              std::unordered_map<std::int64_t, RevelationHit> hits);

// A pending identity that the pair's last confirmed identity up to its
// chapter already says (same label once normalised) adds nothing: it becomes
// optional and loses its adoption draft. `facts` in timeline order. Run
// before sort_pending, whose order the repeats' indices do not follow.
void mark_identity_repeats(std::vector<PendingEvidence>& pending,
                           const std::vector<IdentityRepeat>& repeats,
                           const std::vector<IdentityFact>& facts);

// By chapter ordinal, then start, then evidence id.
void sort_pending(std::vector<PendingEvidence>& pending);

// The grouping key of an identity: the two person keys and the direction,
// the keys in byte order for a mutual one.
std::string identity_key(const ResolvedPerson& from, const ResolvedPerson& to,
                         RelationDirection direction);

}  // namespace quillstead::relations
