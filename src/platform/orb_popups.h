// The two small popups the orb shows beside its window, over every other
// window and never taking the focus or the mouse: the spark effect's picture
// (per-pixel alpha where the desktop composites, else cut to its lit pixels)
// and the hint text. Two implementations: X11 in platform/gtk and the
// recording fakes of platform/headless. Everything here runs on the shell's
// main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_rect.h"

namespace quillstead::platform {

// A spark window of size × size pixels, hidden until its first present.
// Destroying it stops its watchdog and takes the window off the screen.
class SparkWindow {
 public:
  SparkWindow(std::string owner, std::uint32_t size) : owner_(std::move(owner)), size_(size) {}
  virtual ~SparkWindow() = default;
  SparkWindow(const SparkWindow&) = delete;
  SparkWindow& operator=(const SparkWindow&) = delete;

  const std::string& owner() const { return owner_; }
  std::uint32_t size() const { return size_; }

  // size² pixels, rows from the top, each alpha << 24 | red << 16 | green << 8
  // | blue with the colours premultiplied by alpha.
  virtual std::uint32_t* pixels() = 0;
  // Puts the pixels on the screen with the window's top-left corner at
  // (x, y), showing the window the first time. False when the screen
  // refused the picture.
  virtual bool present(std::int32_t x, std::int32_t y) = 0;

  // When the last frame was presented; the renderer's watchdog reads it.
  std::chrono::steady_clock::time_point last_frame{};

 private:
  std::string owner_;
  std::uint32_t size_;
};

class OrbPopups {
 public:
  virtual ~OrbPopups() = default;

  // Whether the window of that label exists and is shown.
  virtual bool window_visible(std::string_view label) = 0;
  // The window's outer rectangle on the screen; none when it has none.
  virtual std::optional<ScreenRect> window_bounds(std::string_view label) = 0;

  // A new spark window owned by `owner`; `watchdog` runs on the main thread
  // every `period` for as long as the window lives. None when it cannot be
  // made.
  virtual std::unique_ptr<SparkWindow> make_spark(std::string_view owner, std::uint32_t size,
                                                  std::chrono::milliseconds period,
                                                  std::function<void()> watchdog) = 0;

  // Replaces the hint by `text` at (x, y), wrapped at `max_width` pixels,
  // owned by `owner`; false (and no hint) when it cannot be shown.
  virtual bool show_hint(std::string_view owner, const std::string& text, std::int32_t x,
                         std::int32_t y, std::int32_t max_width) = 0;
  virtual void hide_hint() = 0;

  // The spark window on the screen, if any. Only the spark renderer fills
  // and empties it.
  std::unique_ptr<SparkWindow> spark;

  // The window of that label went: its spark and the hint go with it.
  void owner_gone(std::string_view label) {
    if (spark && spark->owner() == label) spark.reset();
    hide_hint();
  }
};

}  // namespace quillstead::platform
