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

#include "ai/llm/metered_client.h"
#include "ai/llm/permits.h"
#include "ai/run/registry.h"
#include "backup/record.h"
#include "materials/materials_db.h"
#include "memes/db/store.h"
#include "memes/sync/wiki_http.h"
#include "runtime/guarded.h"
#include "runtime/runtime.h"
#include "weave/clock.h"
#include "work/open_book.h"

namespace quillstead::session {

using runtime::Guarded;

// The catalogue sync's status: reset by an accepted start, advanced by the
// run, flagged by a cancel. Lives only as long as the process.
struct MemeSync {
  bool running = false;  // written as the phase "list", else "idle"
  std::uint64_t done = 0;
  std::uint64_t added = 0;
  std::uint64_t changed = 0;
  std::uint64_t gone = 0;
  std::optional<std::string> message;
  bool failed = false;  // the last run ended with an error no cancel caused
  // Read by the run at its checks; never reported.
  bool cancel_requested = false;
};

struct AiSideJob {
  runtime::CancelFlag cancel;
};

// Lock order: the wiki gate, then `sync`, then `store`.
struct MemeState {
  Guarded<MemeSync> sync;      // taken before `store` by code that needs both
  memes::MemeStoreSlot store;  // "memes.db", opened on first use
  memes::WikiAccess wiki;      // the wiki's client and request gate
};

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
};

}  // namespace quillstead::session
