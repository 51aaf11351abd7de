// How a saved change of the orb's settings reaches the orb: the orb hands
// its re-application over at start-up, and the settings command runs it
// after a save that concerns the orb.
#pragma once

#include <functional>

#include "platform/shell.h"

namespace quillstead::session {

struct OrbRefresh {
  std::function<void(platform::Shell&)> run;
};

// Runs the handed-over re-application; nothing before the orb has started.
inline void refresh_orb(platform::Shell& shell) {
  if (auto refresh = shell.try_state<OrbRefresh>(); refresh && refresh->run) refresh->run(shell);
}

}  // namespace quillstead::session
