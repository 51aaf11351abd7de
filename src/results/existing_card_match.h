// How an AI card candidate compares with the live card it names: what it
// would add (names, fields, links) and where its values differ. A candidate
// that matches a card and adds nothing only repeats what the book holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lore/candidates.h"
#include "lore/card_reader.h"
#include "results/entity_index.h"

namespace quillstead::ai::results {

struct FieldConflict {
  std::string key;
  std::string old_value;  // the card's value as stored
  std::string new_value;  // the candidate's value, trimmed
  friend bool operator==(const FieldConflict&, const FieldConflict&) = default;
};

struct ExistingCardMatch {
  std::int64_t id = 0;
  std::string name;  // the card's own name, also when an alias matched
  std::string type;
  std::vector<std::string> new_aliases;
  std::vector<lore::CardFieldEntry> new_fields;
  std::vector<lore::CandLink> new_links;
  std::vector<FieldConflict> conflicts;

  bool adds_nothing() const {
    return new_aliases.empty() && new_fields.empty() && new_links.empty() && conflicts.empty();
  }
};

// The first of the candidate's name and aliases that a live card goes by
// picks the card; none when no name is known.
std::optional<ExistingCardMatch> compare_with_existing_card(const lore::Candidate& candidate,
                                                            const EntityIndex& index);

}  // namespace quillstead::ai::results
