// The author's planned relation turns (relation_plans): at a chapter ordinal
// of one draft, possibly beyond the last chapter or not placed yet, the
// relation of two people becomes a label. Their people are paired leniently:
// every plan has a pair, a deleted card keeping its card key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/writer.h"
#include "relations/roster.h"
#include "relations/words.h"

namespace quillstead::relations {

struct RelationPlanRow {
  std::int64_t id = 0;
  std::array<RelationPersonRef, 2> actors;
  std::optional<std::int64_t> target_ordinal;  // none: pending, no place yet
  std::string label;
  std::string trigger;
  std::optional<Affinity> affinity;
  friend bool operator==(const RelationPlanRow&, const RelationPlanRow&) = default;
};

// The select list of a plan row, for every plan read.
inline constexpr std::string_view kPlanColumns =
    "id, actors, target_ordinal, label, trigger, affinity";

struct LenientPair {
  RelationPair pair;
  bool distinct = false;  // both resolved and are two people
};

// The draft's plans in id order; the first unreadable row fails the read.
db::Result<std::vector<RelationPlanRow>> load_relation_plans(db::Connection& conn,
                                                             std::int64_t draft_id);
// A row over kPlanColumns.
db::Result<RelationPlanRow> read_relation_plan_row(const db::Statement& row);

// The person a reference stands for when it does not resolve.
ResolvedPerson fallback_person(const RelationPersonRef& ref);
LenientPair resolve_actor_pair_lenient(const std::array<RelationPersonRef, 2>& actors,
                                       const PersonRoster& roster);

// The pairs that have plans in the draft, once each (as the lowest plan id
// named them), in byte order of the pair key.
db::Result<std::vector<RelationPair>> load_planned_pairs(db::Connection& conn,
                                                         const PersonRoster& roster,
                                                         std::int64_t draft_id);

// {"id","targetOrdinal","label","trigger","affinity"}, affinity left out when
// none.
void write_relation_plan(json::TextWriter& out, const RelationPlanRow& plan);

}  // namespace quillstead::relations
