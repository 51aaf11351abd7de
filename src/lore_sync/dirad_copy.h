// The first copy of the novel's setting into a screenplay draft's file: the
// cards through the lore sync, the novel's trashed card fields, and the note
// in meta "dirad_copy" of when and from which work the copy came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lore/biography.h"
#include "lore/biography_layout.h"
#include "lore/field_trash.h"
#include "lore_sync/snapshot.h"
#include "runtime/wall_clock.h"

namespace quillstead::lore_sync {

struct DiradSettingSnapshot {
  std::vector<lore::TrashedField> trashed;
  LoreSnapshot lore;
  std::optional<std::string> work_id;
  lore::BiographyLayout layout;               // the items a biography shows
  std::vector<lore::PersonBiography> people;  // one per novel person card
};

// Read from the novel's book: the whole-story setting (position 0), the
// trashed fields of live cards and the work id.
db::Result<DiradSettingSnapshot> load_dirad_setting_snapshot(db::Connection& novel);

// The copy, inside the caller's transaction on the draft's file: cards,
// trashed fields, a card for every novel person with its biography gaps
// filled; the note's "at" is the clock's time as SQLite's datetime text.
db::Result<OriginMap> copy_dirad_settings(const DiradSettingSnapshot& snapshot,
                                          db::Connection& conn, std::int64_t draft_id,
                                          const runtime::WallClock& clock);

// The novel's trashed fields of cards the draft has a copy of, their
// chapters turned into the episodes made from them (a chapter several
// episodes share goes to the first of them in reading order).
db::Result<void> copy_trashed_fields(db::Connection& conn, std::int64_t draft_id,
                                     std::span<const lore::TrashedField> trashed,
                                     const OriginMap& origins);

// Once per companion file (meta "dirad_copy"), in a transaction of its own
// on the companion. `full`: the companion's own cards first name themselves
// as their origin, as a draft moved out of the book file had them, and each
// episode made from novel chapters then takes the novel's state there.
db::Result<void> sync_dirad_into_companion(db::Connection& novel, db::Connection& companion,
                                           std::int64_t draft_id, bool full,
                                           const runtime::WallClock& clock);

// The latest position the index gives any of an episode's source chapters.
std::optional<std::int64_t> latest_source_position(std::span<const std::int64_t> sources,
                                                   const lore::ChapterOrderIndex& index);

// "YYYY-MM-DD HH:MM:SS" in UTC, the text SQLite's datetime('now') gives.
std::string sqlite_datetime_text(std::int64_t unix_seconds);

}  // namespace quillstead::lore_sync
