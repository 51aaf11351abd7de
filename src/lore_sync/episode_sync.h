// The novel's setting brought into a screenplay draft by a conversion: the
// person cards a list of people needs, and the card sync of one converted
// episode, pinned to that episode's chapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/biography.h"
#include "lore/biography_layout.h"
#include "lore/field_trash.h"
#include "lore_sync/snapshot.h"

namespace quillstead::lore_sync {

// What one episode carries to sync the draft's cards with the novel.
struct EpisodeSyncInput {
  std::vector<lore::TrashedField> trashed;  // the novel's, of live cards
  LoreSnapshot lore;                        // the novel for the card sync
  LoreSnapshot at_episode;                  // the novel as of the episode's source chapters
  std::int64_t novel_position = 0;          // where `at_episode` was taken
  std::vector<lore::Plan> plans;            // setting plans of the source chapters
};

struct PersonForCard {
  std::string name;
  lore::Biography biography;
};

// Every named person gets a person card: the lowest-id card of the trimmed
// name, else the one card with that alias (a shared alias leaves the person
// without a card), else a new card with source 'ai'. With `layout`, the
// card's blank biography items are filled from the person's. The mention
// index is rebuilt once when a card was made. Inside the caller's
// transaction.
std::expected<void, AppError> ensure_person_cards(db::Connection& conn,
                                                  const std::vector<PersonForCard>& people,
                                                  const lore::BiographyLayout* layout);

// The card sync of one converted episode, inside the caller's transaction:
// the lore sync with the draft's own story weave, the novel's trashed
// fields, the episode's card changes and the source chapters' setting
// plans, all pinned to `episode_id`.
std::expected<void, AppError> sync_cards_after_conversion(const EpisodeSyncInput& input,
                                                          db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          std::int64_t episode_id);

}  // namespace quillstead::lore_sync
