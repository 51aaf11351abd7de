/*
 * Loads the settings on a worker, then creates or destroys the orb window in a task posted to the
 * main thread.
 */
#include "orb/window_steps.h"

#include "orb/window.h"
#include "prefs/prefs.h"
#include "runtime/runtime.h"

namespace quillstead::orb {

void spawn_apply_inspiration_prefs(platform::Shell& shell) {
  auto hold = shell.hold_task();
  if (!hold) return;
  // The hold moves into the worker's lambda and goes with it; the posted task does not carry it.
  runtime::shared().spawn_blocking([&shell, hold = std::move(hold)] {
    auto prefs = prefs::load_prefs(shell.folders().config);
    bool shown = prefs.module_on("inspiration") && prefs.inspiration.show_orb;
    shell.post_main([&shell, shown] {
      if (shown) {
        (void)create_orb_window(shell, prefs::load_prefs(shell.folders().config).inspiration);
      } else if (shell.has_window("orb")) {
        shell.destroy_window("orb");
      }
    });
  });
}

}  // namespace quillstead::orb
