// Settings saved before the whole application starts on a folder, and the
// wait for start-up to have applied the inspiration settings.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "orb/runtime.h"
#include "prefs/prefs.h"
#include "support/running_app.h"

namespace quillstead::testing {

// Saves the settings `change` makes where an app started on `root` reads
// them; answers `root`.
inline const std::filesystem::path& with_saved_prefs(
    const std::filesystem::path& root, const std::function<void(prefs::Prefs&)>& change) {
  std::filesystem::path config = root / "config" / "com.quillstead.desktop";
  std::filesystem::create_directories(config);
  prefs::Prefs p;
  change(p);
  EXPECT_TRUE(prefs::save_prefs(config, p));
  return root;
}

// The orb switched off: no orb window unless a test makes one.
inline const std::filesystem::path& orb_switched_off(const std::filesystem::path& root) {
  return with_saved_prefs(root, [](prefs::Prefs& p) { p.inspiration.show_orb = false; });
}

// Whether start-up applied the inspiration settings within two seconds.
inline bool settings_applied(RunningApp& app) {
  auto& rt = app.shell().state<orb::Runtime>();
  for (int i = 0; i <= 400; ++i) {
    {
      std::lock_guard lock(rt.apply_lock);
      if (rt.apply_state.tray_menu_active.has_value()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace quillstead::testing
