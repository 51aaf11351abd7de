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

#include "facts/dated_facts.h"
#include "json/value.h"
#include "json/writer.h"
#include "lore/field_trash.h"
#include "relations/words.h"

namespace quillstead::facts {

using lore::Plan;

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

// Writers in declared order: each FactRow as write_fact_row writes it, each
// plan as lore::plan_json, a Delta with null for an absent side, and a Patch
// without "review" when there is none.
void write_review(json::TextWriter& w, const Review& review);
void write_patch(json::TextWriter& w, const Patch& patch);
json::JsonText patch_text(const Patch& patch);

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
