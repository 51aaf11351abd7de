// What the library's commands check and look up before they take the
// store: the module switch and the book open in the main window.
#pragma once

#include <optional>
#include <string>

#include "inspiration/access.h"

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

}  // namespace quillstead::commands
