#include "ai/relations/checks/check.h"

#include <algorithm>

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;

bool state_or_inferred(const CheckedObservation& item) {
  return item.basis == rel::EvidenceBasis::State || item.basis == rel::EvidenceBasis::Inferred;
}

}  // namespace

std::optional<CheckedObservation> check_relation_observation(ObservationCursor& cursor,
                                                             const ObservationContext& context) {
  (void)context;
  if (cursor.items) cursor.next = cursor.items->size();
  return std::nullopt;
}

void order_checked_observations(std::vector<CheckedObservation>& items) {
  // Insertion sort: an item moves left past a neighbour that stands later, or
  // at the same place in the action-or-hypothesis group while it is a state
  // or inferred item; equal items keep the reply's order.
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::size_t j = i;
    while (j > 0) {
      const CheckedObservation& left = items[j - 1];
      const CheckedObservation& right = items[j];
      const bool later = left.start_offset > right.start_offset;
      const bool group = left.start_offset == right.start_offset && !state_or_inferred(left) &&
                         state_or_inferred(right);
      if (!later && !group) break;
      std::swap(items[j - 1], items[j]);
      --j;
    }
  }
}

PairedNames collect_paired_names(std::span<const LocatedObservation> observations) {
  (void)observations;
  return {};
}

bool names_occur_apart(std::string_view text, std::string_view a, std::string_view b) {
  (void)text;
  (void)a;
  (void)b;
  return false;
}

bool only_copresence_left(std::string_view text, std::string_view a, std::string_view b) {
  (void)text;
  (void)a;
  (void)b;
  return false;
}

}  // namespace quillstead::ai::relations
