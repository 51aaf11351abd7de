// A double Ctrl+C captures the clipboard: two counted presses, each followed
// within 500 ms by a change of the clipboard, at most 500 ms apart.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/shell.h"

namespace quillstead::orb {

class DoubleCopy {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{500};

  // The copy keys changed. A press counts when Ctrl and C go down without
  // Alt, Shift or a logo key, and not while they were already held.
  void keys(platform::CopyKeys keys, Clock::time_point now);
  // The clipboard changed; true when this completes a double copy.
  bool clipboard_changed(Clock::time_point now);
  // Forgets a half-finished pair.
  void reset();

 private:
  std::optional<Clock::time_point> press_;
  std::optional<Clock::time_point> first_;
  bool held_ = false;
};

// The listener: the machine fed by the copy keys and the clipboard of every
// program, acting while the runtime's `double_copy` is set. The clock is the
// monotonic one unless a test gives its own. False when the desktop cannot
// watch keys of other programs (no double copy there).
bool start_double_copy_listener(platform::Shell& shell,
                                std::function<DoubleCopy::Clock::time_point()> clock = {});
// Forgets a half-finished pair, as switching double copy off and on does.
void forget_double_copy(platform::Shell& shell);

}  // namespace quillstead::orb
