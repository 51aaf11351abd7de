// Landing one sync's entries in "memes.db" in one transaction: match by slug,
// follow an entry that moved to a new slug, insert the new, rewrite the
// changed, mark the vanished gone on a full scan, and advance the meta
// values. The author's layer, the cached detail and the row id stay.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "memes/db/records.h"
#include "memes/db/store.h"

namespace quillstead::memes {

struct BatchCounts {
  std::uint64_t added = 0;
  std::uint64_t changed = 0;  // updates, renames and rows back from gone
  std::uint64_t gone = 0;
  friend bool operator==(const BatchCounts&, const BatchCounts&) = default;
};

// `entries` hold distinct slugs. The caller holds the store's lock. A
// catalogue that will change and is not empty is backed up first; nothing
// is written when any step fails.
std::expected<BatchCounts, AppError> apply_sync_batch(MemeStore& store,
                                                      const std::vector<SiteEntry>& entries,
                                                      bool full_scan,
                                                      const std::optional<std::string>& list_etag);

// The incoming entry as it will be stored over `stored`: an empty summary
// and a missing video keep the stored ones; an entry that moved to another
// slug under another title keeps its old title as an alias.
SiteEntry merge_site_entry(SiteEntry incoming, const SiteEntry& stored);

}  // namespace quillstead::memes
