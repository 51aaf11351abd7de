/*
 * Holds the checks and lookups that the library's commands share, and turns their results into
 * answers. The settings are loaded on every check, so a switched module takes effect at the next
 * command. Looking up the current book also writes it to the registry, which takes the store; it
 * must not be called from inside an operation on the store.
 */
#include "commands/inspiration/inspiration_access.h"

#include "inspiration/registry.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_install.h"

namespace quillstead::commands {

using inspiration::InspirationError;
using inspiration::InspirationState;
using inspiration::InspirationStore;
using inspiration::Result;

Result<void> ensure_inspiration_enabled(platform::Shell& shell) {
  if (!prefs::load_prefs(shell.folders().config).module_on("inspiration"))
    return std::unexpected(InspirationError::message("灵感模块已关闭。"));
  return {};
}

InspirationState& inspiration_state(platform::Shell& shell) {
  return shell.state<InspirationState>();
}

std::optional<CurrentBook> inspiration_current_book(platform::Shell& shell) {
  auto app = shell.try_state<session::AppState>();
  auto state = shell.try_state<InspirationState>();
  if (!app || !state) return std::nullopt;
  auto identity = session::current_book_identity(*app);
  if (!identity) return std::nullopt;
  CurrentBook book{identity->work_id, identity->title, identity->path};
  auto recorded =
      inspiration::with_inspiration_store(*state, [&](InspirationStore& store) -> Result<void> {
        if (auto r = inspiration::upsert_book_registry(store.conn, book.uid, book.title, book.path);
            !r)
          return std::unexpected(InspirationError::database(r.error()));
        return {};
      });
  // A book that could not be recorded counts as no book, so no item is filed under a uid the
  // registry failed to take.
  if (!recorded) return std::nullopt;
  return book;
}

lib::CommandResult inspiration_error_text(const InspirationError& e) {
  return lib::fail_text(e.text());
}

lib::CommandResult announce_change(lib::CommandContext& ctx, const Result<void>& r) {
  if (!r) return inspiration_error_text(r.error());
  inspiration::emit_inspiration_changed(ctx.shell);
  return nullptr;
}

const std::string* printable_header(const platform::RawBody& raw, std::string_view name) {
  const std::string* v = raw.header(name);
  if (!v) return nullptr;
  // Read as unsigned char, so bytes from 0x80 up compare above 0x7e and are refused instead of
  // turning negative.
  for (unsigned char c : *v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return nullptr;
  return v;
}

}  // namespace quillstead::commands
