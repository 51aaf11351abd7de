/*
 * Stands in for the desktop's window handling with maps and sets keyed by label, guarded by one
 * mutex. Labels get window numbers on first use, and front_ holds the number in front, 0 for none.
 * Program calls and test setters change the same state, so a test can check what was applied or
 * arrange what is found. Only click runs an activation watch; the other ways of changing the front
 * window stay silent.
 */
#include "platform/headless/fake_orb_window.h"

namespace quillstead::platform::headless {

// Starts with one primary monitor whose work area is the whole of it, as if there were no panels.
FakeOrbWindow::FakeOrbWindow() {
  Monitor one;
  one.bounds = {0, 0, 1920, 1080};
  one.work = one.bounds;
  one.primary = true;
  monitors_.push_back(one);
}

std::expected<std::vector<Monitor>, std::string> FakeOrbWindow::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::expected<std::pair<double, double>, std::string> FakeOrbWindow::cursor() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::expected<void, GeometryFailure> FakeOrbWindow::apply_geometry(std::string_view label,
                                                                   const OrbGeometry& geometry) {
  std::lock_guard lock(mutex_);
  // Counts failed attempts too.
  ++geometry_calls_;
  // The exchange clears the planned fault, so it hits one call only. That call leaves geometry and
  // box unchanged.
  if (auto fault = std::exchange(fail_next_, std::nullopt))
    return std::unexpected(GeometryFailure{*fault, "no window"});
  geometry_.insert_or_assign(std::string(label), geometry);
  // outer_box reads this map and not geometry_, so set_box can later move the window without
  // touching the geometry last applied.
  boxes_.insert_or_assign(std::string(label), geometry.window);
  return {};
}

std::expected<void, std::string> FakeOrbWindow::show_no_activate(std::string_view label) {
  std::lock_guard lock(mutex_);
  shown_.insert(std::string(label));
  return {};
}

std::expected<PixelBox, std::string> FakeOrbWindow::outer_box(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = boxes_.find(label);
  if (it == boxes_.end()) return std::unexpected("window " + std::string(label) + " has no box");
  return it->second;
}

// The fake windows have no frame, so both boxes are the same. The lock is taken in outer_box.
std::expected<PixelBox, std::string> FakeOrbWindow::client_box(std::string_view label) {
  return outer_box(label);
}

// Takes no lock itself: callers hold mutex_. The first label gets 1, the next 2, and since forget
// keeps the entries, a number is not given out twice.
NativeWindow FakeOrbWindow::number(const std::string& label) {
  auto [it, added] = numbers_.try_emplace(label, numbers_.size() + 1);
  return it->second;
}

NativeWindow FakeOrbWindow::foreground() {
  std::lock_guard lock(mutex_);
  return front_;
}

std::expected<NativeWindow, std::string> FakeOrbWindow::native_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return number(std::string(label));
}

bool FakeOrbWindow::is_visible(NativeWindow window) {
  std::lock_guard lock(mutex_);
  // Hidden wins over everything below, even over a window that was shown.
  if (hidden_.contains(window)) return false;
  // Numbers from 1000 up stand for windows without a label here, visible unless hidden.
  if (window >= 1000) return true;
  for (auto& [label, n] : numbers_)
    if (n == window) return shown_.contains(label) || label == "main";
  return false;
}

bool FakeOrbWindow::set_foreground(NativeWindow window) {
  std::lock_guard lock(mutex_);
  front_ = window;
  return true;
}

bool FakeOrbWindow::focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  front_ = number(std::string(label));
  return true;
}

void FakeOrbWindow::watch_activation(std::string_view label,
                                     std::function<void(NativeWindow before)> activated) {
  std::lock_guard lock(mutex_);
  watches_.insert_or_assign(std::string(label), std::move(activated));
}

// Brings the window to the front as a user would and hands its watch the number that was in front
// before.
void FakeOrbWindow::click(const std::string& label) {
  std::function<void(NativeWindow)> watch;
  NativeWindow before = 0;
  {
    std::lock_guard lock(mutex_);
    NativeWindow n = number(label);
    before = std::exchange(front_, n);
    // A click on the window already in front activates nothing, so the watch stays quiet.
    if (before == n) return;
    if (auto it = watches_.find(label); it != watches_.end()) watch = it->second;
  }
  // Run after the lock is released, so the watch may call back into this object.
  if (watch) watch(before);
}

void FakeOrbWindow::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeOrbWindow::set_cursor(double x, double y) {
  std::lock_guard lock(mutex_);
  cursor_ = {x, y};
}

void FakeOrbWindow::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  shown_.erase(label);
  geometry_.erase(label);
  boxes_.erase(label);
  // The number and the watch of the label survive, so a window opened again under it is the same
  // to its users. If it was in front, nothing is now.
  if (auto it = numbers_.find(label); it != numbers_.end() && front_ == it->second) front_ = 0;
}

bool FakeOrbWindow::shown(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return shown_.contains(label);
}

std::optional<OrbGeometry> FakeOrbWindow::geometry(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = geometry_.find(label);
  if (it == geometry_.end()) return std::nullopt;
  return it->second;
}

void FakeOrbWindow::set_box(const std::string& label, PixelBox box) {
  std::lock_guard lock(mutex_);
  boxes_.insert_or_assign(label, box);
}

// Meant for any number, labelled or not; a hidden window can be in front as well, and a later call
// with visible set lifts the hiding.
void FakeOrbWindow::put_in_front(NativeWindow window, bool visible) {
  std::lock_guard lock(mutex_);
  front_ = window;
  if (visible) {
    hidden_.erase(window);
  } else {
    hidden_.insert(window);
  }
}

// Holds until the next apply_geometry; a second call before that replaces the fault and does not
// queue another.
void FakeOrbWindow::fail_next_geometry(GeometryFault fault) {
  std::lock_guard lock(mutex_);
  fail_next_ = fault;
}

int FakeOrbWindow::geometry_calls() const {
  std::lock_guard lock(mutex_);
  return geometry_calls_;
}

}  // namespace quillstead::platform::headless
