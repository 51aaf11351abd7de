#include "orb/window_steps.h"

#include "prefs/prefs.h"
#include "runtime/runtime.h"

namespace quillstead::orb {

std::expected<void, std::string> create_orb_window(platform::Shell& shell) {
  if (shell.has_window("orb")) return {};
  platform::WindowEntry entry;
  entry.label = "orb";
  entry.page = "orb.html";
  entry.title = "灵感球";
  entry.width = 56;
  entry.height = 56;
  entry.resizable = false;
  entry.maximizable = false;
  entry.minimizable = false;
  entry.decorations = false;
  entry.always_on_top = true;
  entry.skip_taskbar = true;
  entry.transparent = true;
  entry.focus = false;
  return shell.create_window(entry);
}

void spawn_apply_inspiration_prefs(platform::Shell& shell) {
  auto hold = shell.hold_task();
  if (!hold) return;
  runtime::shared().spawn_blocking([&shell, hold = std::move(hold)] {
    auto prefs = prefs::load_prefs(shell.folders().config);
    bool shown = prefs.module_on("inspiration") && prefs.inspiration.show_orb;
    shell.post_main([&shell, shown] {
      if (shown) {
        (void)create_orb_window(shell);
      } else if (shell.has_window("orb")) {
        shell.destroy_window("orb");
      }
    });
  });
}

}  // namespace quillstead::orb
