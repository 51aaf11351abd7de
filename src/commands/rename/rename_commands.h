// Renaming a card through the book: the paged preview of the old name's
// places, the apply of the ticked ones and the undo of an applied rename.
//
// rename_preview {bookPath, activeDraftId, entityId, from, to, and optional
//   draftId (only that draft's hits), offset (0), limit (200), withPlaces
//   (false)} answers {from, to, hits (the page), total, chapters, drafts
//   [{draftId, draftTitle, count}], matched (hits of the filter), offset,
//   remaining (after the page: "还有 {remaining} 处，再显示一些" asks again
//   with offset + hits.length), places ([[chapterId, start]…] of every hit of
//   every draft, with withPlaces)}.
// rename_apply {bookPath, activeDraftId, entityId, from, to, picks} answers
//   {chapters, replaced, undo}; rename_undo {bookPath, activeDraftId, undo}
//   answers {restored, skipped, nameRestored}. The undo record goes back
//   exactly as it came, and only one the open book handed out is honoured,
//   once.
#pragma once

#include "commands/work/record_journal.h"
#include "lib/dispatch.h"
#include "rename/rename_records.h"

namespace quillstead::commands {

// The rename undo records, whether rename_apply or the world board's card
// edit handed them out: either command takes back those of both.
inline constexpr RecordJournal<rename::RenameUndo> kRenameUndos{"rename", &rename::read_rename_undo,
                                                                &rename::rename_undo_to_value};

void register_rename_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
