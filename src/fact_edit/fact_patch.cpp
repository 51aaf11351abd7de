/*
 * Turns patches, fact rows and reviews from JSON into records and patches back into JSON. Reading
 * runs from read_patch through the delta readers to parse_fact_row and lore::read_plan, and a
 * failure comes back as text. The field tables drive the reading and also fix the order of the
 * array form, in which short rows and patches are filled up before the table is applied. Writing
 * puts the patch, its deltas and its review out as objects, whichever form they came in.
 * undo_patch works on the records alone.
 */
#include "fact_edit/fact_patch.h"

#include <array>

#include "json/fields.h"
#include "lore/card_input.h"

namespace quillstead::facts {

namespace {

using json::Json;

std::expected<Affinity, std::string> read_affinity(const Json& v) {
  return relations::read_word<Affinity>(v);
}

std::expected<RelationBasis, std::string> read_basis(const Json& v) {
  auto basis = lore::parse_relation_basis(v);
  if (!basis) return std::unexpected(std::move(basis.error()));
  return **basis;  // null is taken as absent before this reader runs
}

// The order is part of the format, since an array is read by position. An array must supply the
// first seven entries, and parse_fact_row expects moved right after them, so a new member belongs
// at the end, with the "7 to 13" in the length error raised to match.
const std::array<json::Field<FactRow>, 13>& fact_row_fields() {
  static const std::array<json::Field<FactRow>, 13> fields = {
      json::field<&FactRow::entity_id>("entityId"),
      json::field<&FactRow::key>("key"),
      json::field<&FactRow::value>("value"),
      json::field<&FactRow::target_id>("targetId"),
      json::field<&FactRow::from_chapter>("fromChapter"),
      json::field<&FactRow::until_chapter>("untilChapter"),
      json::field<&FactRow::sort>("sort"),
      json::optional_field<&FactRow::moved>("moved"),
      json::field<&FactRow::color>("color"),
      json::field<&FactRow::note>("note"),
      json::field_with<&FactRow::relation_affinity>("relationAffinity", read_affinity),
      json::field<&FactRow::replaces_chapter>("replacesChapter"),
      json::field_with<&FactRow::relation_basis>("relationBasis", read_basis),
  };
  return fields;
}

// Five elements for a row give "invalid length 5, expected struct FactRow with 7 to 13 elements".
std::string length_text(std::size_t found, std::string_view what, std::string_view expected) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(what) + " with " +
         std::string(expected) + " elements";
}

std::expected<FactRow, std::string> read_fact_row(const Json& v) {
  auto row = parse_fact_row(v);
  if (!row) return std::unexpected(std::move(row.error()));
  return std::move(**row);  // null never reaches a member reader
}

template <class Row, class ReadRow>
std::expected<std::vector<Delta<Row>>, std::string> read_deltas(const Json& v, ReadRow read_row,
                                                                std::string_view what) {
  // Static inside the template, so there is one table per pair of Row and ReadRow, built on first
  // use. It keeps the read_row of that first call; another function of the same type passed later
  // would have no effect.
  static const json::Field<Delta<Row>> fields[] = {
      json::field_with<&Delta<Row>::before>("before", read_row),
      json::field_with<&Delta<Row>::after>("after", read_row),
  };
  return json::read_records<Delta<Row>>(v, what, fields, {.closed = false, .sequence = true});
}

std::expected<std::vector<FactDelta>, std::string> read_fact_deltas(const Json& v) {
  return read_deltas<FactRow>(v, read_fact_row, "struct Delta");
}

std::expected<std::vector<PlanDelta>, std::string> read_plan_deltas(const Json& v) {
  return read_deltas<Plan>(v, lore::read_plan, "struct Delta");
}

template <class Row, class Write>
void write_deltas(json::TextWriter& w, const std::vector<Delta<Row>>& deltas, Write write) {
  w.begin_array();
  for (const auto& d : deltas) {
    w.begin_object();
    // Both keys are written for every delta, an absent side as null. Comparing addresses tells
    // which of the two sides is at hand.
    for (const auto* side : {&d.before, &d.after}) {
      w.key(side == &d.before ? "before" : "after");
      if (*side)
        write(w, **side);
      else
        w.null();
    }
    w.end_object();
  }
  w.end_array();
}

void write_plan(json::TextWriter& w, const Plan& plan) {
  // The plan is already JSON text here, so it goes in raw; written as a string it would end up
  // quoted and escaped.
  w.raw(json::compact_text(lore::plan_json(plan)));
}

}  // namespace

// Null succeeds with an empty optional, which lets a caller tell an absent row from a malformed
// one.
std::expected<std::optional<FactRow>, std::string> parse_fact_row(const Json& value) {
  if (value.is_null()) return std::optional<FactRow>{};
  const auto& fields = fact_row_fields();
  std::expected<FactRow, std::string> row;
  if (value.is_array()) {
    if (value.size() < 7 || value.size() > fields.size())
      return std::unexpected(length_text(value.size(), "struct FactRow", "7 to 13"));
    // value is const, so the filling up works on a copy. Seven elements become 13 with false for
    // moved and five nulls; nine already include moved and get four nulls.
    auto full = value;
    // Missing trailing members take their defaults: not moved, the rest absent.
    if (full.size() == 7) full.push_back(false);
    while (full.size() < fields.size()) full.push_back(nullptr);
    row = json::read_record<FactRow>(full, "struct FactRow", fields,
                                     {.closed = false, .sequence = true});
  } else {
    row = json::read_record<FactRow>(value, "struct FactRow", fields, {.closed = false});
  }
  if (!row) return std::unexpected(std::move(row.error()));
  return std::optional<FactRow>(std::move(*row));
}

std::expected<Review, std::string> read_review(const Json& value) {
  static const json::Field<Review> fields[] = {
      json::field<&Review::id>("id"),
      json::field<&Review::before>("before"),
      json::field<&Review::after>("after"),
  };
  return json::read_record<Review>(value, "struct Review", fields,
                                   {.closed = false, .sequence = true});
}

std::expected<Patch, std::string> read_patch(const Json& value) {
  static const json::Field<Patch> fields[] = {
      json::field_with<&Patch::facts>("facts", read_fact_deltas),
      json::field_with<&Patch::plans>("plans", read_plan_deltas),
      json::field_with<&Patch::review>("review", read_review),
  };
  if (value.is_array()) {
    // Only the review may be missing from the array form: two elements get a null in third place,
    // which stands for no review.
    if (value.size() < 2 || value.size() > 3)
      return std::unexpected(length_text(value.size(), "struct Patch", "2 or 3"));
    auto full = value;
    if (full.size() == 2) full.push_back(nullptr);
    return json::read_record<Patch>(full, "struct Patch", fields,
                                    {.closed = false, .sequence = true});
  }
  return json::read_record<Patch>(value, "struct Patch", fields, {.closed = false});
}

void write_review(json::TextWriter& w, const Review& review) {
  w.begin_object();
  w.key("id");
  w.integer(review.id);
  w.key("before");
  w.string(review.before);
  w.key("after");
  w.string(review.after);
  w.end_object();
}

void write_patch(json::TextWriter& w, const Patch& patch) {
  w.begin_object();
  w.key("facts");
  write_deltas(w, patch.facts,
               [](json::TextWriter& out, const FactRow& row) { write_fact_row(out, row); });
  w.key("plans");
  write_deltas(w, patch.plans, write_plan);
  // Without a review the key is left out altogether, unlike the null written for an absent side of
  // a delta.
  if (patch.review) {
    w.key("review");
    write_review(w, *patch.review);
  }
  w.end_object();
}

json::JsonText patch_text(const Patch& patch) {
  json::TextWriter w;
  write_patch(w, patch);
  return std::move(w).finish();
}

// The patch is taken by value and used up, so a caller that still needs it passes a copy. A review
// from "a" to "b" becomes one from "b" to "a" under the same id, and a patch without a review
// gives an undo without one.
Patch undo_patch(Patch applied) {
  Patch undo;
  undo.facts = invert_deltas(std::move(applied.facts));
  undo.plans = invert_deltas(std::move(applied.plans));
  if (applied.review) {
    undo.review = std::move(applied.review);
    std::swap(undo.review->before, undo.review->after);
  }
  return undo;
}

}  // namespace quillstead::facts
