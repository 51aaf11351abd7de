// The facts timeline of one draft: its chapters in reading order, how far
// the text is written, the arcs over the chapters, and every card's lanes of
// dated facts, pending changes and setting plans. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "db/sqlite.h"
#include "json/writer.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// Writes the answer {"chapters","frontier","totalChapters","arcs","entities"}.
// `card_ids`: only these cards (ids of deleted cards are simply absent). A
// missing draft fails with the drafts' own text, before anything is written.
db::Result<void> write_facts_timeline(db::Connection& conn, std::int64_t draft_id,
                                      std::optional<std::span<const std::int64_t>> card_ids,
                                      json::TextWriter& w);

void register_facts_timeline_command(lib::CommandTable& table);

}  // namespace quillstead::commands
