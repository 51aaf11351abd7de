// Stand-in until the relations model lands; deleted by it.
#include "relations/roster.h"

namespace quillstead::relations {
struct PersonRoster {};
std::expected<std::shared_ptr<PersonRoster>, AppError> load_person_roster(db::Connection&, bool) {
  return std::unexpected(AppError::script("人物关系尚未完成"));
}
std::expected<std::vector<std::int64_t>, AppError> align_relation_links(db::Connection&,
                                                                       const PersonRoster&) {
  return std::unexpected(AppError::script("人物关系尚未完成"));
}
}  // namespace quillstead::relations
