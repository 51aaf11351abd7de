// The comparison form of relation labels and keys, and the built-in word
// knowledge resting on it: kinship, the hostile and strained words, and the
// labels that name a defining bond rather than a passing attitude. Pure
// functions; the word lists are compared as whole normalised texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relations/evidence.h"
#include "relations/words.h"

namespace quillstead::relations {

// Only the characters that are Alphabetic or numeric (Nd, Nl, No), each by
// its full lower-case mapping; everything else (spaces, punctuation,
// symbols, underscores, joiners) dropped.
std::string normalize_relation_label(std::string_view text);

// The snake_case form of the four multiword keys after normalisation
// ("fallingout" → "falling_out"); any other text unchanged.
std::string canonical_relation_key(std::string_view normalized);

// One row of the built-in kinship table.
struct KinshipKind {
  std::string_view word;  // the kinship as the author writes it, e.g. 父子
  std::string_view code;  // e.g. father_son
  friend bool operator==(const KinshipKind&, const KinshipKind&) = default;
};

std::optional<KinshipKind> kinship_code(std::string_view label);
// The kinship that an interaction evidence states as a lasting fact.
std::optional<KinshipKind> observation_kinship(const Payload& payload);

enum class AffinityHint : std::uint8_t { Hostile, Strained };
inline Affinity affinity_of(AffinityHint hint) {
  return hint == AffinityHint::Hostile ? Affinity::Hostile : Affinity::Strained;
}
std::optional<AffinityHint> label_affinity_hint(std::string_view label);

bool is_identity_label(std::string_view label_or_key);

}  // namespace quillstead::relations
