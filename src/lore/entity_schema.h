// The built-in card field catalogue: for each built-in card type the fields a
// card usually has, in display order, and how each behaves. The JSON text is
// compiled in and parsed once; the page carries the same text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lore/candidates.h"

namespace quillstead::lore {

struct FieldDef {
  std::string key;
  std::vector<std::string> link;  // empty: a text field
  std::string label_hint;
  bool changes = false;  // changes along the story
  bool single = false;   // a link field of one card only
  std::vector<std::string> important_values;
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// The catalogue text as compiled in.
std::string_view entity_schema_text();

// The fields of a type in display order; empty for "other", every category
// and any unknown id. The list lives as long as the process.
const std::vector<FieldDef>& schema_fields(std::string_view type);

// The catalogue as the AI candidates read it: key and whether it links;
// none for a type that is not built in.
std::optional<std::vector<CatalogueItem>> field_catalogue_items(std::string_view type);
// Hands it to the AI candidates, whose re-derivation keeps only
// the fields a type's catalogue names. Called once at start.
void install_field_catalogue();

}  // namespace quillstead::lore
