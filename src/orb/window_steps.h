// The orb window's own steps as the actions need them: make sure the window
// exists, and apply the orb's settings (window, tray, shortcuts) again.
#pragma once

#include <expected>
#include <string>

#include "platform/shell.h"

namespace quillstead::orb {

// Applies the settings again on the blocking pool: the orb window is there
// exactly while the inspiration module is on and the orb is shown.
void spawn_apply_inspiration_prefs(platform::Shell& shell);

}  // namespace quillstead::orb
