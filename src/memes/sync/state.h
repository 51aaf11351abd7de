// The catalogue's slots in the application state: the sync status, the
// store and the wiki's client and gate. Lock order: the wiki gate, then
// `sync`, then `store`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "memes/db/store.h"
#include "memes/sync/wiki_http.h"
#include "runtime/guarded.h"

namespace quillstead::memes {

// The catalogue sync's status: reset by an accepted start, advanced by the
// run, flagged by a cancel. Lives only as long as the process.
struct MemeSyncStatus {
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

struct MemeSlots {
  runtime::Guarded<MemeSyncStatus> sync;  // taken before `store` by code that needs both
  MemeStoreSlot store;                    // "memes.db", opened on first use
  WikiAccess wiki;                        // the wiki's client and request gate
};

}  // namespace quillstead::memes
