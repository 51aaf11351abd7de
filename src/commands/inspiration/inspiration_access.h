// What the library's commands check and look up before they take the
// store: the module switch and the book open in the main window.
#pragma once

#include <optional>
#include <string>

#include "inspiration/access.h"
#include "lib/dispatch.h"
#include "platform/raw_body.h"

namespace quillstead::commands {

// The book open in the main window as the library sees it.
struct CurrentBook {
  std::string uid;
  std::string title;
  std::string path;
};

// "灵感模块已关闭。" when the settings switch the module off; a missing
// key counts as on.
inspiration::Result<void> ensure_inspiration_enabled(platform::Shell& shell);

inspiration::InspirationState& inspiration_state(platform::Shell& shell);

// None when no book is open, or when anything on the way fails; otherwise
// the book, recorded in the registry.
std::optional<CurrentBook> inspiration_current_book(platform::Shell& shell);

// The failure answer of a library command: its error's display text.
lib::CommandResult inspiration_error_text(const inspiration::InspirationError& e);

// A change answered after the lock is released, announced once.
lib::CommandResult announce_change(lib::CommandContext& ctx, const inspiration::Result<void>& r);

// The module checked, then `op` on the taken store.
template <class Op>
auto on_store(lib::CommandContext& ctx, Op&& op)
    -> std::invoke_result_t<Op&, inspiration::InspirationStore&> {
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on) return std::unexpected(on.error());
  return inspiration::with_inspiration_store(inspiration_state(ctx.shell), std::forward<Op>(op));
}

// A raw call's header of that name when its value is visible ASCII or
// tabs; none otherwise.
const std::string* printable_header(const platform::RawBody& raw, std::string_view name);

}  // namespace quillstead::commands
