// AppState: the one state object that outlives a command. Each slot has its
// own lock, so unrelated work never waits on another slot.
//
// Lock order: one slot at a time, except that `book_slot` comes first and the
// locks of `running_job`, `ai_permits` and `last_backup` may be taken inside
// it, and `ai_permits` may be held while `prefs_lock` is taken. `key_check`
// is taken before any of them and never inside one. Nothing keeps a
// reference into a slot after releasing its lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ai_run/registry.h"
#include "backup/record.h"
#include "llm/metered_client.h"
#include "llm/permits.h"
#include "materials/materials_db.h"
#include "memes/db/store.h"
#include "memes/sync/state.h"
#include "runtime/guarded.h"
#include "runtime/runtime.h"
#include "runtime/steady_clock.h"
#include "runtime/wall_clock.h"
#include "weave/clock.h"
#include "work/open_book.h"

namespace quillstead::session {

using runtime::Guarded;

using MemeSync = memes::MemeSyncStatus;

struct AiSideJob {
  runtime::CancelFlag cancel;
};

using MemeState = memes::MemeSlots;  // lock order: the wiki gate, then sync, then store

struct AiState {
  ai::llm::MaterialsSlot materials;  // opened on first use
  Guarded<std::optional<AiSideJob>> side_job;
};

struct AppState {
  Guarded<std::unique_ptr<work::OpenBook>> book_slot;
  MemeState meme_state;
  AiState ai_state;
  ai::run::RegistrySlot running_job;
  Guarded<ai::llm::KeyState> ai_permits;  // the key state: permits and the last key check
  // Held for the whole of a key check or save, the service's answer included,
  // so checks never overlap; no other lock is held while it is awaited.
  std::mutex key_check;
  Guarded<backup::BackupRecord> last_backup;  // the last backup of the open book
  std::mutex prefs_lock;                      // held around every read-modify-write of "prefs.json"
  weave::WeaveClock weave_clock;              // the story weave's dates; empty: the system clock
  runtime::SteadyClock steady_clock;          // what the world AI's wait and sessions count on
  runtime::WallClock wall_clock;              // the continuation recoveries' times and generations
};

}  // namespace quillstead::session
