/*
 * Mixes the hashes of entity, field and target in a fixed order, so swapping the ids normally
 * changes the result.
 */
#include "ai/results/entity_index.h"

#include <functional>

namespace quillstead::ai::results {

std::size_t LinkKeyHash::operator()(const LinkKey& key) const noexcept {
  std::size_t h = std::hash<std::int64_t>{}(key.entity_id);
  h = h * 1000003u ^ std::hash<std::string>{}(key.field);
  return h * 1000003u ^ std::hash<std::int64_t>{}(key.target_id);
}

}  // namespace quillstead::ai::results
