/*
 * Replaces the row ids and pair keys of a relation state with public ids and tokens, and remembers
 * the mapping for later lookups. register_relation_state rewrites the state in place, pending
 * items first, while the maps in RelationRegistries carry the ids over from one read to the next,
 * so an unchanged row keeps its number.
 */
#include "relations/registries.h"

#include <atomic>

#include "relations/state.h"

namespace quillstead::relations {

namespace {

// fetch_add hands out the value before the increment, so both counters start at 1 and a number is
// not issued twice within the process.
std::atomic<std::int64_t> next_pair_token{1};
std::atomic<std::int64_t> next_public_id{1};

std::int64_t issue_public_id() { return next_public_id.fetch_add(1); }

// The registered public id of a row, or a new one.
std::int64_t public_id(RelationRegistries& r, std::int64_t row_id) {
  if (row_id <= 0) return row_id;
  if (auto it = r.public_of.find(row_id); it != r.public_of.end()) return it->second;
  const auto id = issue_public_id();
  r.public_of.emplace(row_id, id);
  r.row_of.emplace(id, row_id);
  return id;
}

// Clears both directions and the pending copy together, so the old public id leads nowhere and the
// row gets a new one next time.
void forget_row(RelationRegistries& r, std::int64_t row_id) {
  auto it = r.public_of.find(row_id);
  if (it == r.public_of.end()) return;
  r.row_of.erase(it->second);
  r.pending.erase(it->second);
  r.public_of.erase(it);
}

std::int64_t pending_public_id(RelationRegistries& r, const PendingEvidence& item) {
  const auto row_id = item.evidence.id;
  if (!item.adoption_draft) {
    const auto id = public_id(r, row_id);
    r.pending.erase(id);
    return id;
  }
  if (row_id <= 0) return row_id;
  // A pending row keeps its id only while the stored copy still matches. If row 40 was shown as 7
  // and its quote has changed since, 7 is forgotten and the row gets a new number, so adopting by
  // 7 finds no stored copy.
  if (auto it = r.public_of.find(row_id); it != r.public_of.end()) {
    auto kept = r.pending.find(it->second);
    if (kept != r.pending.end() && same_adoption_data(kept->second, *item.adoption_draft))
      return it->second;
    forget_row(r, row_id);
  }
  const auto id = public_id(r, row_id);
  r.pending.emplace(id, *item.adoption_draft);
  return id;
}

RelationPersonRef ref_of(const ResolvedPerson& p) { return {p.name, p.entity_id}; }

void register_pair(RelationRegistries& r, RelationPair& pair) {
  auto [it, fresh] = r.token_of_key.try_emplace(pair.key);
  if (fresh) it->second = "pair:" + std::to_string(next_pair_token.fetch_add(1));
  // The people are written again on each read, so a token that stays the same follows a changed
  // name.
  r.pairs[it->second] = RelationActors{ref_of(pair.a), ref_of(pair.b)};
  pair.key = it->second;
}

}  // namespace

bool same_adoption_data(const AdoptionDraft& a, const AdoptionDraft& b) {
  return a.payload == b.payload && a.quote == b.quote && a.row_id == b.row_id &&
         a.chapter_id == b.chapter_id;
}

std::optional<RelationActors> lookup_registered_pair(const RelationRegistries& registries,
                                                     std::string_view token) {
  auto it = registries.pairs.find(std::string(token));
  if (it == registries.pairs.end()) return std::nullopt;
  return it->second;
}

// Run once per state: a second run would take the public ids and tokens for row ids and pair keys.
void register_relation_state(RelationRegistries& registries, RelationState& state) {
  for (auto& item : state.pending) item.evidence.id = pending_public_id(registries, item);
  // Identity changes before the rest and in their order: the map's read sends
  // their ids as differences, and consecutive ids cost it next to nothing.
  for (auto& pair : state.pairs)
    for (auto& change : pair.changes)
      if (change.kind == RelationKind::Identity) change.id = public_id(registries, change.id);
  for (auto& pair : state.pairs)
    for (auto& change : pair.changes) {
      if (change.kind != RelationKind::Identity) change.id = public_id(registries, change.id);
      for (auto& evidence : change.evidence) {
        evidence.id = public_id(registries, evidence.id);
        if (evidence.revised_by)
          evidence.revised_by->id = public_id(registries, evidence.revised_by->id);
      }
    }
  for (auto& pair : state.pairs) register_pair(registries, pair.pair);
  for (auto& pair : state.planned_pairs) register_pair(registries, pair);
}

}  // namespace quillstead::relations
