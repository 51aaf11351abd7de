/*
 * Reads the planned relation turns of a draft, works out which pair of people each belongs to, and
 * writes a plan as JSON. Rows pass through read_relation_plan_row, and load_planned_pairs then
 * sends their actors through the lenient pairing, which falls back on the written reference where
 * the roster has no answer. A plan therefore still gets a pair when its people do not resolve.
 */
#include "relations/plans.h"

#include <map>
#include <string>
#include <utility>

#include "relations/columns.h"

namespace quillstead::relations {

db::Result<RelationPlanRow> read_relation_plan_row(const db::Statement& row) {
  // Checked before text_view, so a null or a number in the actors column is reported as a wrong
  // type and not as bad actor text.
  if (row.column_type(1) != SQLITE_TEXT)
    return std::unexpected(
        conversion_failure(1, column_type_name(row, 1), "invalid type, expected a text"));
  auto actors = parse_relation_actors(1, row.text_view(1));
  if (!actors) return std::unexpected(std::move(actors.error()));
  RelationPlanRow plan;
  plan.actors = std::move(*actors);
  plan.id = row.int64(0);
  plan.target_ordinal = row.optional_int64(2);
  plan.label = row.text(3);
  plan.trigger = row.text(4);
  auto affinity = affinity_from_sql(row, 5);
  if (!affinity) return std::unexpected(std::move(affinity.error()));
  plan.affinity = *affinity;
  return plan;
}

db::Result<std::vector<RelationPlanRow>> load_relation_plans(db::Connection& conn,
                                                             std::int64_t draft_id) {
  static const std::string sql = "SELECT " + std::string(kPlanColumns) +
                                 " FROM relation_plans WHERE draft_id = ?1 ORDER BY id";
  return db::query_all(conn, sql, read_relation_plan_row, draft_id);
}

// The card id wins over the name: id 12 gives the key "person:12" even when a name is written
// beside it.
ResolvedPerson fallback_person(const RelationPersonRef& ref) {
  if (ref.entity_id)
    return {ref.entity_id, "person:" + std::to_string(*ref.entity_id), ref.name, std::nullopt};
  return {std::nullopt, "name:" + name_key(ref.name), ref.name, std::nullopt};
}

LenientPair resolve_actor_pair_lenient(const std::array<RelationPersonRef, 2>& actors,
                                       const PersonRoster& roster) {
  const auto person = [&](const RelationPersonRef& ref) {
    auto resolved = resolve_person_ref(roster, ref);
    return resolved ? std::move(*resolved) : fallback_person(ref);
  };
  ResolvedPerson first = person(actors[0]);
  ResolvedPerson second = person(actors[1]);
  // Different keys are enough for distinct to be true, so it also holds when one or both people
  // came from the fallback.
  if (first.key != second.key) return {make_relation_pair(first, second), true};
  // One person named twice: the written forms keep the plan a pair of its own.
  return {make_relation_pair(fallback_person(actors[0]), fallback_person(actors[1])), false};
}

db::Result<std::vector<RelationPair>> load_planned_pairs(db::Connection& conn,
                                                         const PersonRoster& roster,
                                                         std::int64_t draft_id) {
  auto plans = load_relation_plans(conn, draft_id);
  if (!plans) return std::unexpected(std::move(plans.error()));
  std::map<std::string, RelationPair> pairs;
  for (const auto& plan : *plans) {
    auto lenient = resolve_actor_pair_lenient(plan.actors, roster);
    // Plans arrive in id order and a key already present is left alone, so the lowest id supplies
    // the people.
    pairs.try_emplace(lenient.pair.key, std::move(lenient.pair));
  }
  std::vector<RelationPair> out;
  out.reserve(pairs.size());
  for (auto& [key, pair] : pairs) out.push_back(std::move(pair));
  return out;
}

void write_relation_plan(json::TextWriter& out, const RelationPlanRow& plan) {
  out.begin_object();
  out.key("id");
  out.integer(plan.id);
  out.key("targetOrdinal");
  // A pending plan writes an explicit null here, while a missing affinity leaves out its key
  // altogether.
  if (plan.target_ordinal)
    out.integer(*plan.target_ordinal);
  else
    out.null();
  out.key("label");
  out.string(plan.label);
  out.key("trigger");
  out.string(plan.trigger);
  if (plan.affinity) {
    out.key("affinity");
    out.string(affinity_word(*plan.affinity));
  }
  out.end_object();
}

}  // namespace quillstead::relations
