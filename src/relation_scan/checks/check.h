// The rule checks of the relation scan: every observation the reply reader
// located is judged against fixed text rules before anything is stored; one
// that fails is dropped without a trace, one that passes becomes the record
// the chapter store takes. Pure functions of the texts and the roster.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "relation_scan/reply.h"
#include "relations/storage/scan_store.h"
#include "relations/storage/scan_support.h"
#include "text/utf8.h"

namespace quillstead::ai::relations {

// A person of the scan's roster: the name and the aliases in roster order.
struct RosterPerson {
  std::string name;
  std::vector<std::string> aliases;
  friend bool operator==(const RosterPerson&, const RosterPerson&) = default;
};
using ScanRoster = std::vector<RosterPerson>;

// The names one reply uses for people, collected before the checks.
using PairedNames = std::unordered_set<std::string>;

// The reading background of a piece, as the request carried it.
struct ObservationPrior {
  std::string_view text;
  bool same_chapter = false;
  // The previous chapter the text comes from (none for the same chapter):
  // the earlier evidence an item resting on it refers to.
  std::optional<std::int64_t> chapter_id;
};

// What the checks of one piece share; every view outlives the checks.
struct ObservationContext {
  std::string_view piece_text;
  text::ByteOffset piece_start;  // in the chapter text
  std::string_view chapter_text;
  std::span<const RosterPerson> roster;
  std::optional<ObservationPrior> prior;
  const PairedNames* paired_names = nullptr;  // none reads as the empty set
};

// What an accepted observation becomes: the chapter store's own input.
// Its start_offset counts UTF-16 units of the chapter text, basis_chapter
// is the earlier evidence, uncertain_reason the review reason and basis the
// overview.
using CheckedObservation = quillstead::relations::ScanObservation;

// Walks the located observations of one reply in order.
using ObservationCursor = quillstead::relations::ReplyCursor<LocatedObservation>;

// The next observation from the cursor that passes every rule, as the
// record to store; the ones that fail on the way are consumed silently.
// None at the end of the list.
std::optional<CheckedObservation> check_relation_observation(ObservationCursor& cursor,
                                                             const ObservationContext& context);

// By position; at one position state and inferred items before action and
// hypothesis items; otherwise the reply's order (stable).
void order_checked_observations(std::vector<CheckedObservation>& items);

// The reply's name set: "from" and "to" of the explicit observations that
// name both people apart in their own quote and say more than that they are
// together; at least two characters and no generic word.
PairedNames collect_paired_names(std::span<const LocatedObservation> observations);

// Whether the two forms can be told apart in the text: true when neither
// contains the other, else when some occurrence of the shorter lies outside
// every occurrence of the longer.
bool names_occur_apart(std::string_view text, std::string_view a, std::string_view b);

// Whether the text, with both forms taken out, says no more than that the
// two are together.
bool only_copresence_left(std::string_view text, std::string_view a, std::string_view b);

}  // namespace quillstead::ai::relations
