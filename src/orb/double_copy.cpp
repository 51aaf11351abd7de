/*
 * Recognises two copies in quick succession and starts the clipboard action for them. Key events
 * record a press, and the clipboard change that follows confirms it as a real copy; a second
 * confirmed copy within the window triggers the capture. The machine does no locking itself, so
 * both callbacks and forget_double_copy take the listener's mutex.
 */
#include "orb/double_copy.h"

#include <memory>

#include "orb/actions.h"
#include "orb/runtime.h"

namespace quillstead::orb {

namespace {

// A clock that went backwards counts as within the window.
bool within(DoubleCopy::Clock::time_point from, DoubleCopy::Clock::time_point to) {
  return to - from <= DoubleCopy::kWindow;
}

struct DoubleCopyListener {
  std::mutex mutex;
  DoubleCopy machine;
  std::function<DoubleCopy::Clock::time_point()> clock;
};

}  // namespace

void DoubleCopy::keys(platform::CopyKeys keys, Clock::time_point now) {
  if (!keys.ctrl_c) {
    held_ = false;
    return;
  }
  // held_ filters key repeat: while Ctrl+C stays down, later events do not move press_. Another
  // modifier clears it, so letting go of that modifier with Ctrl+C still down counts as a new
  // press.
  if (!keys.other_modifier && !held_) press_ = now;
  held_ = !keys.other_modifier;
}

bool DoubleCopy::clipboard_changed(Clock::time_point now) {
  bool capture = false;
  if (press_) {
    if (within(*press_, now)) {
      // For confirmed presses A, B and C close together, A becomes first_, B captures and clears
      // it, and C starts a new pair. A press too late after first_ takes its place.
      if (!first_ || !within(*first_, *press_)) {
        first_ = press_;
      } else {
        capture = true;
        first_.reset();
      }
    } else {
      first_.reset();
    }
  }
  // A press confirms at most one change; a change without a press leaves first_ alone.
  press_.reset();
  return capture;
}

void DoubleCopy::reset() {
  press_.reset();
  first_.reset();
  held_ = false;
}

bool start_double_copy_listener(platform::Shell& shell,
                                std::function<DoubleCopy::Clock::time_point()> clock) {
  auto listener = std::make_shared<DoubleCopyListener>();
  listener->clock = clock ? std::move(clock) : [] { return DoubleCopy::Clock::now(); };
  shell.manage(listener);
  auto& rt = shell.state<Runtime>();
  bool watching = shell.resident().watch_copy_keys([&rt, listener](platform::CopyKeys keys) {
    if (!rt.double_copy.load()) return;
    std::lock_guard lock(listener->mutex);
    listener->machine.keys(keys, listener->clock());
  });
  if (!watching) return false;
  shell.capture().watch_clipboard([&shell, &rt, listener] {
    if (!rt.double_copy.load()) return;
    bool capture;
    {
      std::lock_guard lock(listener->mutex);
      capture = listener->machine.clipboard_changed(listener->clock());
    }
    // Called after the mutex is released, so a key event need not wait for the action.
    if (capture) run_orb_action(shell, OrbAction::Clipboard, std::nullopt);
  });
  return true;
}

void forget_double_copy(platform::Shell& shell) {
  auto listener = shell.try_state<DoubleCopyListener>();
  if (!listener) return;
  std::lock_guard lock(listener->mutex);
  listener->machine.reset();
}

}  // namespace quillstead::orb
