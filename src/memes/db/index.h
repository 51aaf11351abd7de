// The catalogue's search index: for every live entry, the folded keys of its
// shown names (whole and without spaces), one text of its folded names,
// keywords and tags under a trigram index, and its folded summary. It only ever narrows the
// entries a search reads: the search still ranks what it reads exactly, so
// the index may name more entries than match, never fewer.
//
// Triggers on `memes` record every row any writer touches (this program,
// an older one, a restore's bulk copy) in `meme_index_stale` within that
// writer's transaction; a stale row is always a candidate until
// refresh_meme_index indexes it anew. Writers refresh before they commit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace quillstead::memes {

// Creates the index tables and triggers when the file has none and indexes
// every live entry, then refreshes what is stale. Called on opening the
// catalogue; the caller holds no transaction.
db::Result<void> ensure_meme_index(db::Connection& conn);

// Indexes every stale row anew inside the caller's write transaction. A row
// that cannot be read stays stale, so that a search still meets it.
db::Result<void> refresh_meme_index(db::Connection& conn);

// The ids, ascending, of the live entries whose shown names or texts may fit
// `query` and `bare` (a folded non-empty query key and that key without
// spaces), stale rows included.
db::Result<std::vector<std::int64_t>> meme_index_candidates(db::Connection& conn,
                                                            std::string_view query,
                                                            std::string_view bare);

}  // namespace quillstead::memes
