// The relation state of a draft as of one chapter: who stands in which
// relation to whom as far as the book has been read. It gathers the relation
// notes on person cards, planned relation settings, the scan's relation
// evidence with the author's review of it, the author's keyframes and the
// cards' relation links. It only reads the book and is computed afresh on
// every call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "relations/baseline.h"
#include "relations/evidence.h"
#include "relations/links.h"
#include "relations/observations.h"
#include "relations/revelations/evaluate.h"
#include "relations/review.h"
#include "relations/roster.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {

// One evidence as shown to the author. Offsets count UTF-16 code units of
// the chapter's current text.
struct RelationEvidence {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::string quote;
  std::optional<std::uint64_t> start;  // none: the quote was not found again
  std::optional<std::uint64_t> end;
  bool adopted = false;
  std::optional<RelationConflict> conflict;
  std::optional<EvidenceBasis> overview;
  std::optional<TimeKind> time_kind;
  std::optional<std::string> occurred_when;
  std::optional<Affinity> affinity;
  std::optional<ContactKind> contact_kind;
  std::optional<RevelationKind> revelation_kind;
  std::optional<RevelationHit> revised_by;
  std::optional<RelationWordings> wordings;
  // The change's from and to as written; set exactly when `wordings` is.
  std::optional<std::array<RelationPersonRef, 2>> wording_actors;
};

// Evidence that needs the author, with the reason why.
struct PendingEvidence {
  RelationEvidence evidence;
  std::string from;  // the written names of the change's two people
  std::string to;
  std::string label;
  RelationKind kind = RelationKind::Interaction;
  RelationDirection direction = RelationDirection::Forward;
  std::string reason;
  bool ignored = false;
  bool adoptable = false;
  bool optional = false;  // adopting it would add nothing new
  // Sort keys: the chapter's ordinal; the located start, else the stored one.
  std::int64_t chapter_ordinal = 0;
  std::uint64_t start = 0;
  std::optional<AdoptionDraft> adoption_draft;
};

// The direction of a change within its pair: a forward relation becomes
// aToB or bToA by which of the two persons it goes from.
enum class PairDirection { AToB, BToA, Mutual, Opposed, Convergent };
std::string_view pair_direction_word(PairDirection direction);

enum class ChangeSource { Ai, Author };
std::string_view change_source_word(ChangeSource source);

struct LabelHistoryEntry {
  std::int64_t chapter_id = 0;
  std::string label;
  std::optional<std::string> relation_key;
  ChangeSource source = ChangeSource::Ai;
};

// One step of a pair's timeline, made by one evidence and joined by the
// evidence that says the same later on.
struct PairChange {
  std::int64_t id = 0;  // the evidence that created it
  std::int64_t chapter_id = 0;
  std::optional<std::string> previous_label;
  std::string label;
  std::optional<std::string> relation_key;
  RelationKind kind = RelationKind::Interaction;
  PairDirection direction = PairDirection::Mutual;
  ChangeSource source = ChangeSource::Ai;
  std::vector<RelationEvidence> evidence;
  std::optional<TimeKind> time_kind;
  std::optional<std::string> occurred_when;
  std::optional<Affinity> affinity;
  std::vector<LabelHistoryEntry> label_history;
};

// A relation the author stated: a relation_edits row, or the card links of
// one pair at one chapter.
struct AuthorKeyframe {
  std::optional<std::int64_t> chapter_id;  // none: undated
  std::string label;
  std::optional<Affinity> affinity;
  std::optional<std::int64_t> replaces_chapter_id;
  std::vector<LinkRow> links;  // empty for relation_edits rows
  std::optional<RelationBasis> basis;
};

struct RelationPairState {
  RelationPair pair;
  std::vector<PairChange> changes;           // in creation order
  std::vector<AuthorKeyframe> author_edits;  // undated first, then by chapter
  // Per change: its relation key, or its label, normalised.
  std::vector<std::string> compare_keys;
};

enum class ChapterStatus { Empty, Pending, Stale, Ready };
std::string_view chapter_status_word(ChapterStatus status);

struct ChapterRef {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> volume_title;
  std::optional<std::int64_t> arc_id;
  std::optional<std::string> arc_title;
  std::int64_t ordinal = 0;
  bool has_content = false;
  ChapterStatus status = ChapterStatus::Empty;
  bool rule_update = false;
  bool context_update = false;  // evidence here rests on an earlier chapter that changed
  bool ignored = false;
};

// A relation note of a card or a planned relation setting, without a pair.
struct UndatedRelation {
  std::optional<std::int64_t> fact_ordinal;  // a dated note's chapter ordinal
  std::optional<std::int64_t> plan_ordinal;  // where a plan takes effect
  ResolvedPerson from;
  std::optional<ResolvedPerson> to;  // always none here
  std::string label;                 // as stored
  std::optional<Affinity> affinity;
};

struct RelationState {
  std::optional<std::int64_t> cutoff_chapter_id;
  std::optional<std::int64_t> latest_chapter_id;  // the last ready chapter
  std::optional<std::int64_t> last_written_ordinal;
  std::optional<std::int64_t> aligned_count;  // left to the relations read
  std::vector<ChapterRef> chapters;
  std::vector<ResolvedPerson> people;
  std::vector<RelationPairState> pairs;
  std::vector<RelationPair> planned_pairs;
  std::vector<PendingEvidence> pending;
  std::vector<UndatedRelation> undated;
};

// The state of `chapters` (a draft's chapters in reading order, as
// load_scan_chapters gives them) as of `cutoff_chapter`, or, without one, as
// of the last chapter (`whole_book`) or the last chapter scanned on its
// current text. `draft` selects the setting plans, note affinities and
// planned turns; none selects none of them. A cutoff not in the list is
// ChapterNotFound. Writes nothing.
db::Result<RelationState> relation_state_as_of(db::Connection& conn,
                                               std::vector<ScanChapter> chapters,
                                               std::optional<std::int64_t> cutoff_chapter,
                                               bool whole_book, std::optional<std::int64_t> draft);

// The same as relation_state_as_of over the whole of `chapters` without a
// cutoff, for a caller that holds the list's evidence rows already: `rows`
// as load_relation_observations reads them for every chapter of the list,
// in its order when one of them carries a revelation, else in any order.
// Texts the evidence needs may be filled into `chapters`. It reads the pairs
// and leaves `pending` empty: the evidence that waits for the author is the
// relations view's to list, and building it for every row is most of the
// state's work.
db::Result<RelationState> relation_state_of_loaded(db::Connection& conn,
                                                   std::vector<ScanChapter>& chapters,
                                                   const std::vector<ObservationRow>& rows,
                                                   std::optional<std::int64_t> draft);

}  // namespace quillstead::relations
