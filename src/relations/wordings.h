// What each side of a relation is to the other: the wording record of the
// author's keyframes (relation_edits.wordings) and of the evidence records.
// Read leniently about extra members, strictly about repeats and words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "json/value.h"
#include "json/writer.h"
#include "relations/words.h"

namespace quillstead::relations {

struct RelationWording {
  std::string label;                   // missing reads as ""
  std::optional<RelationBasis> basis;  // missing or null reads as none
  friend bool operator==(const RelationWording&, const RelationWording&) = default;
};

// "from": on the first actor's card, what the second is to the first;
// "to": on the second actor's card, what the first is to the second.
struct RelationWordings {
  RelationWording from;
  RelationWording to;
  friend bool operator==(const RelationWordings&, const RelationWordings&) = default;
};

std::expected<RelationWording, std::string> read_relation_wording(const json::Json& v);
std::expected<RelationWordings, std::string> read_relation_wordings_value(const json::Json& v);
// A stored text, parsed strictly (repeated keys and trailing text refused).
std::expected<RelationWordings, std::string> parse_relation_wordings(std::string_view text);

// NULL gives none; a text that does not read fails the column.
db::Result<std::optional<RelationWordings>> read_relation_wordings(const db::Statement& row,
                                                                   int column);

// {"label":…} followed by "basis" only when one is set.
void write_relation_wording(json::TextWriter& w, const RelationWording& wording);
// {"from":wording,"to":wording}.
void write_relation_wordings(json::TextWriter& w, const RelationWordings& wordings);
std::string relation_wordings_json(const RelationWordings& wordings);
// The member "wordings": null when none.
void write_wordings_field(json::TextWriter& w, const std::optional<RelationWordings>& wordings);
// The member `name`: "stated", "inferred" or null.
void write_relation_basis(json::TextWriter& w, std::string_view name,
                          std::optional<RelationBasis> basis);
// The member `name`: one of the five affinity words or null.
void write_affinity(json::TextWriter& w, std::string_view name, std::optional<Affinity> affinity);

}  // namespace quillstead::relations
