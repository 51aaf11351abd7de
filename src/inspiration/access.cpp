/*
 * Opens the library on first use, purges its trash when the day changes and emits the change
 * event; take_store relies on its caller holding the state's lock.
 */
#include "inspiration/access.h"

namespace quillstead::inspiration {

namespace detail {

Result<InspirationStore*> take_store(InspirationState& state) {
  if (state.broken) return std::unexpected(InspirationError::message("灵感库暂时无法使用。"));
  if (!state.store) {
    auto opened = open_inspiration_store(state.folder, state.clock);
    if (!opened) return std::unexpected(opened.error());
    state.store = std::move(*opened);
  }
  InspirationStore& store = *state.store;
  std::int64_t today = day_of(store.now());
  if (today != store.last_purge_day) {
    if (auto r = purge_inspiration_trash(store, false); !r) return std::unexpected(r.error());
    // Set only after the purge succeeded, so a failed one is tried again by the next operation.
    store.last_purge_day = today;
  }
  return &store;
}

}  // namespace detail

void emit_inspiration_changed(platform::Shell& shell) {
  (void)shell.emit("inspiration-changed", nullptr);
}

}  // namespace quillstead::inspiration
