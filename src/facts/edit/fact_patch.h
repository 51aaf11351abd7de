// The records in which every edit of dated facts travels between the page
// and the book: a fact row without its row id, a change as before and after,
// a status change of a detected setting change, and the patch that holds
// them. Every command that edits facts answers with the patch that undoes
// it, in the same form it accepts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "lore/field_trash.h"
#include "relations/words.h"

namespace quillstead::facts {

using lore::Plan;
using relations::Affinity;
using relations::RelationBasis;

// One field row (no target) or link row (a target) of a card, named by its
// content: the stored row is found by card, key, value, target, span and
// the moved flag, never by an id.
struct FactRow {
  std::int64_t entity_id = 0;
  std::string key;    // entity_fields.key or entity_links.field
  std::string value;  // entity_fields.value or entity_links.label
  std::optional<std::int64_t> target_id;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  std::int64_t sort = 0;  // negative in a row to write: after the card's last row
  bool moved = false;
  std::optional<std::string> color;
  std::optional<std::string> note;
  // A link's own affinity; for a field, its relation-note affinity in the draft.
  std::optional<Affinity> relation_affinity;
  std::optional<std::int64_t> replaces_chapter;
  std::optional<RelationBasis> relation_basis;

  bool is_link() const { return target_id.has_value(); }
  friend bool operator==(const FactRow&, const FactRow&) = default;
};

template <class Row>
struct Delta {
  std::optional<Row> before;
  std::optional<Row> after;
  friend bool operator==(const Delta&, const Delta&) = default;
};
using FactDelta = Delta<FactRow>;
using PlanDelta = Delta<Plan>;

// A status change of one ai_changes row: "pending", "accepted" or "rejected".
struct Review {
  std::int64_t id = 0;
  std::string before;
  std::string after;
  friend bool operator==(const Review&, const Review&) = default;
};

struct Patch {
  std::vector<FactDelta> facts;  // applied in order
  std::vector<PlanDelta> plans;  // applied in order after every fact
  std::optional<Review> review;  // applied last
  friend bool operator==(const Patch&, const Patch&) = default;
};

// Readers: objects with their members found by name (unknown ones skipped,
// optional ones missing or null) or arrays of the members in declared order.
// A FactRow array has 7 to 13 elements, a Delta 2, a Review 3, a Patch 2 or
// 3. The problem text names the member, word or length at fault.
std::expected<std::optional<FactRow>, std::string> parse_fact_row(const json::Json& value);
std::expected<Review, std::string> read_review(const json::Json& value);
std::expected<Patch, std::string> read_patch(const json::Json& value);

// Writers in declared order. A FactRow always carries its first eight
// members (null for an absent target or chapter) and leaves out the last
// five when absent; a Delta writes null for an absent side; a Patch leaves
// "review" out when there is none.
json::OrderedJson fact_row_json(const FactRow& row);
json::OrderedJson review_json(const Review& review);
json::OrderedJson patch_json(const Patch& patch);

// The undo list of an applied list: last change first, before and after
// exchanged, the rows as the engine left them.
template <class Row>
std::vector<Delta<Row>> invert_deltas(std::vector<Delta<Row>> applied) {
  std::reverse(applied.begin(), applied.end());
  for (auto& d : applied) std::swap(d.before, d.after);
  return applied;
}

// The patch that undoes an applied one.
Patch undo_patch(Patch applied);

}  // namespace quillstead::facts
