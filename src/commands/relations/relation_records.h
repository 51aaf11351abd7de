// The records in which an edit of a relation travels from the fact timeline
// page: the change with its state before and after, the author's statement
// of a pair at a chapter, a planned turn, and the card link rows behind a
// statement. Members are found by name and others skipped; every record is
// also read from an array of its members in declared order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "facts/dated_facts.h"
#include "json/value.h"
#include "json/writer.h"
#include "relations/links.h"
#include "relations/roster.h"
#include "relations/state.h"
#include "relations/state_json.h"
#include "relations/words.h"

namespace quillstead::commands::continuity {

using relations::Affinity;
using relations::LinkRow;
using relations::RelationBasis;
using relations::RelationPersonRef;
using RelationAuthorEdit = relations::AuthorKeyframe;

struct PlanPoint {
  std::int64_t ordinal = 0;
  std::string label;
  std::string note;
  std::optional<Affinity> affinity;
  friend bool operator==(const PlanPoint&, const PlanPoint&) = default;
};

enum class AffinityChangeKind { PlanEntry, Frame, Note, Plan, Keyframe };

// One edit; which members are used depends on the kind.
struct AffinityChange {
  AffinityChangeKind kind = AffinityChangeKind::PlanEntry;
  std::optional<std::int64_t> id;          // planEntry (optional), plan (required)
  std::optional<std::int64_t> chapter_id;  // frame, keyframe
  std::optional<facts::FactRow> row;       // note (required)
  std::optional<PlanPoint> plan_before, plan_after;
  std::optional<RelationAuthorEdit> edit_before, edit_after;
  std::optional<Affinity> affinity_before, affinity_after;
};

bool link_rows_equal(const std::vector<LinkRow>& a, const std::vector<LinkRow>& b);
bool author_edits_equal(const RelationAuthorEdit& a, const RelationAuthorEdit& b);

std::expected<AffinityChange, std::string> read_affinity_change(const json::Json& v);
std::expected<RelationAuthorEdit, std::string> read_relation_author_edit(const json::Json& v);
std::expected<PlanPoint, std::string> read_plan_point(const json::Json& v);
std::expected<LinkRow, std::string> read_link_row(const json::Json& v);
std::expected<std::vector<LinkRow>, std::string> read_link_rows(const json::Json& v);
// A present, non-null value: the word, or {"word":null}.
std::expected<Affinity, std::string> read_affinity(const json::Json& v);
std::expected<RelationPersonRef, std::string> read_relation_person_ref(const json::Json& v);
// The argument `actors`: exactly two references.
std::expected<relations::RelationActors, std::string> read_relation_actors_arg(const json::Json& v);

// The link rows are written by relations::serialize_link_row and
// relations::write_links_field (relations/state_json.h).

}  // namespace quillstead::commands::continuity
