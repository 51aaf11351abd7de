// The small readers the card snapshot and the setting sync share: the
// affinity and basis columns, and the link field a card type declares for a
// key. A draft's chapter order is chapters::read_draft_order, which the
// catalogue's draft_chapter_ids also gives.
#pragma once

#include <optional>
#include <string_view>

#include "lore/entity_schema.h"
#include "relations/columns.h"

namespace quillstead::facts {

using relations::affinity_from_sql;
using relations::relation_basis_from_sql;

// The first definition of `type` whose key is `key` and that links to
// cards; none for a text field, an unknown key or an author category.
const lore::FieldDef* find_link_field_def(std::string_view type, std::string_view key);

}  // namespace quillstead::facts
