#include "lore_sync/episode_sync.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace quillstead::lore_sync {

std::expected<void, AppError> ensure_person_cards(db::Connection& conn,
                                                  const std::vector<PersonForCard>& people,
                                                  const lore::BiographyLayout* layout) {
  return std::unexpected(AppError::script("未完成"));
}

std::expected<void, AppError> sync_cards_after_conversion(const EpisodeSyncInput& input,
                                                          db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          std::int64_t episode_id) {
  return std::unexpected(AppError::script("未完成"));
}

}  // namespace quillstead::lore_sync
