/*
 * Builds and sends the events about changed chapter text and changed frame notes, each carrying
 * the book's path next to the chapters meant. A rename uses the same text event as other writers,
 * once its undo record is turned into a list of changed chapters.
 */
#include "commands/chapters/chapter_events.h"

#include <vector>

namespace quillstead::commands {

void emit_chapter_text_changed(platform::Shell& shell, const std::filesystem::path& book,
                               std::span<const ChangedChapter> chapters) {
  if (chapters.empty()) return;
  platform::OrderedJson list = platform::OrderedJson::array();
  for (const auto& chapter : chapters) {
    platform::OrderedJson entry;
    entry["id"] = chapter.id;
    // Without a hash the key is absent, not null: chapter 7 is then sent as {"id": 7}.
    if (chapter.content_hash) entry["contentHash"] = *chapter.content_hash;
    list.push_back(std::move(entry));
  }
  platform::OrderedJson payload;
  payload["bookPath"] = book.string();
  payload["chapters"] = std::move(list);
  // The text is committed whether or not a window hears of it.
  (void)shell.emit(kChapterTextChanged, payload);
}

void emit_renamed_chapters(platform::Shell& shell, const std::filesystem::path& book,
                           const rename::RenameUndo& undo) {
  std::vector<ChangedChapter> changed;
  changed.reserve(undo.chapters.size());
  // Only the ids are taken from the record, so no hash is sent. A record without chapters ends in
  // the empty-list return and sends no event.
  for (const auto& chapter : undo.chapters) changed.push_back({chapter.chapter_id, std::nullopt});
  emit_chapter_text_changed(shell, book, changed);
}

void emit_chapter_frame_notes_changed(platform::Shell& shell, const std::filesystem::path& book,
                                      std::int64_t chapter_id) {
  platform::OrderedJson payload;
  payload["bookPath"] = book.string();
  payload["chapterId"] = chapter_id;
  // The note is stored whether or not a window hears of it.
  (void)shell.emit(kChapterFrameNotesChanged, payload);
}

}  // namespace quillstead::commands
