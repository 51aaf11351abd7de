// The relation state of a draft as of one chapter, kept per book connection
// between calls: building it walks every chapter of the draft and every
// evidence row, while most calls come with nothing changed since the last.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "db/sqlite.h"
#include "reading_order/reading_order.h"
#include "relations/state.h"

namespace quillstead::relations {

// relation_state_as_of(load_scan_chapters(conn, rows), cutoff_chapter,
// false, draft), where `rows` are the draft's live chapters in reading order
// as read in the caller's snapshot. The state is shared while the rows hold
// the same chapters and titles, no row it is read from changed through this
// connection, and nothing was committed through another; it is built afresh
// inside a write transaction, whose changes could yet be taken back.
db::Result<std::shared_ptr<const RelationState>> kept_relation_state_as_of(
    db::Connection& conn, std::span<const chapters::DraftChapterRow> rows,
    std::int64_t cutoff_chapter, std::int64_t draft);

// relation_state_as_of(load_scan_chapters(conn, draft), cutoff_chapter,
// whole_book, draft), as the relations page reads it, kept the same way; also
// while no chapter's title or place, no volume and no arc changed.
db::Result<std::shared_ptr<const RelationState>> kept_page_relation_state(
    db::Connection& conn, std::int64_t draft, std::optional<std::int64_t> cutoff_chapter,
    bool whole_book);

}  // namespace quillstead::relations
