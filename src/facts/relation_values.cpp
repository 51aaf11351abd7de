/*
 * Scans a type's schema fields in order and returns a pointer to the entry itself, not a copy.
 */
#include "facts/relation_values.h"

namespace quillstead::facts {

const lore::FieldDef* find_link_field_def(std::string_view type, std::string_view key) {
  for (const auto& def : lore::schema_fields(type)) {
    if (def.key == key && !def.link.empty()) return &def;
  }
  return nullptr;
}

}  // namespace quillstead::facts
