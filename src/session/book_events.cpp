#include "session/book_events.h"

#include "work/paths.h"

namespace quillstead::session {

void emit_open_book_changed(platform::Shell& shell, AppState& state) {
  platform::OrderedJson payload;
  {
    std::lock_guard lock(state.book_slot.mutex);
    const auto& book = state.book_slot.value;
    payload["bookPath"] = book ? platform::OrderedJson(work::path_text(book->path)) : nullptr;
    payload["draftId"] = book ? platform::OrderedJson(book->draft_id) : nullptr;
  }
  // The switch has happened whether or not a window hears of it.
  (void)shell.emit(kOpenBookChanged, payload);
}

}  // namespace quillstead::session
