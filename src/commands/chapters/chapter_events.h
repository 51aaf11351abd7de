// The event every window hears after a commit that changed chapter text
// ("chapter-text-changed"), so that an editor showing one of those chapters
// reads it again instead of saving its older text over the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "rename/rename_records.h"

namespace quillstead::commands {

inline constexpr std::string_view kChapterTextChanged = "chapter-text-changed";
inline constexpr std::string_view kChapterFrameNotesChanged = "chapter-frame-notes-changed";

struct ChangedChapter {
  std::int64_t id = 0;
  // The content hash of the stored text, where the writer has it at hand; a
  // page without it reads the chapter to compare.
  std::optional<std::string> content_hash;
};

// {"bookPath", "chapters": [{"id", "contentHash"?}]}. Nothing is sent for an
// empty list; a page that cannot be told simply learns of the change from
// its next save, which is refused.
void emit_chapter_text_changed(platform::Shell& shell, const std::filesystem::path& book,
                               std::span<const ChangedChapter> chapters);

// The chapters a rename (or its undo) wrote, by the undo record that lists
// them; a chapter the undo skipped is only read once more by a page showing it.
void emit_renamed_chapters(platform::Shell& shell, const std::filesystem::path& book,
                           const rename::RenameUndo& undo);

// {"bookPath", "chapterId"} after a frame note of the chapter was saved, moved
// or removed, so that other pages showing the chapter read its notes again.
void emit_chapter_frame_notes_changed(platform::Shell& shell, const std::filesystem::path& book,
                                      std::int64_t chapter_id);

}  // namespace quillstead::commands
