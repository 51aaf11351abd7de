// What the relations page was last shown, kept with the open book: the pair
// tokens it names pairs by, and the public ids of the evidence it lists (it
// never sees row ids), with a copy of each pending evidence as it was read,
// so that adopting it later can tell whether it changed. Filled by each
// relations read; the commands on pairs and evidence only look things up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "relations/evidence.h"
#include "relations/roster.h"

namespace quillstead::relations {

struct RelationState;

struct RelationRegistries {
  std::unordered_map<std::string, std::string> token_of_key;  // pair key → "pair:<n>"
  std::unordered_map<std::string, RelationActors> pairs;      // token → its two people
  std::unordered_map<std::int64_t, std::int64_t> public_of;   // row id → public id
  std::unordered_map<std::int64_t, std::int64_t> row_of;      // public id → row id
  std::unordered_map<std::int64_t, AdoptionDraft> pending;    // public id → as read
};

bool same_adoption_data(const AdoptionDraft& a, const AdoptionDraft& b);

// The two people of a token the last reads handed out; none for any other.
std::optional<RelationActors> lookup_registered_pair(const RelationRegistries& registries,
                                                     std::string_view token);

// Gives every pending item, change, evidence and revising evidence of the
// state its public id (ids of zero or below stay), keeps the adoption data
// of the pending items, and replaces every pair key of pairs and planned
// pairs by its token. The counters are shared by the whole process.
void register_relation_state(RelationRegistries& registries, RelationState& state);

}  // namespace quillstead::relations
