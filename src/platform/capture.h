// The desktop as the captures see it: the window in front, the clipboard
// (its targets, their owner, changes, and writing it), the screen's pixels
// and a region the author drags out over them. Two implementations: X11 in
// platform/gtk and the fakes of platform/headless. Nothing here names a
// toolkit type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"

namespace quillstead::platform {

// A window of the desktop: its process (0 when unknown), the full path of
// the process's executable and the window's title, each empty when it cannot
// be read.
struct DesktopWindow {
  std::int64_t pid = 0;
  std::string exe_path;
  std::string title;
};

enum class CaptureFault : std::uint8_t {
  Busy,              // the clipboard's owner did not answer in time
  SelectorUnusable,  // the region selector could not take keyboard and pointer
  PixelsUnreadable,  // the screen's pixels could not be read
  System,            // anything else; `detail` says what
};

struct CaptureFailure {
  CaptureFault fault = CaptureFault::System;
  std::string detail;
};

template <class T>
using CaptureResult = std::expected<T, CaptureFailure>;

// One look at the clipboard: the targets offered when it was opened, their
// owner, and the data of a target on request.
class ClipboardReading {
 public:
  virtual ~ClipboardReading() = default;
  virtual const std::vector<std::string>& targets() const = 0;
  virtual const DesktopWindow& owner() const = 0;
  // At most `limit` bytes of `target`; none when the owner refuses it.
  virtual CaptureResult<std::optional<std::string>> fetch(const std::string& target,
                                                          std::size_t limit) = 0;
};

// A picture of the whole desktop: rows from the top, red, green, blue and
// alpha a pixel; the origin is its top-left corner in screen coordinates.
struct Screenshot {
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// A rectangle of a screenshot, relative to its top-left corner.
struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A clipboard target and its bytes.
using ClipboardTarget = std::pair<std::string, std::string>;

// What a capture of `kind` ("clipboard" or "screen") reported: its notice,
// or null when it was cancelled. Runs on the caller's thread.
using CaptureTask = std::function<json::OrderedJson(const std::string& kind)>;

class CaptureServices {
 public:
  virtual ~CaptureServices() = default;

  virtual DesktopWindow foreground() = 0;
  // Opens the clipboard as it is now. Busy when its owner falls silent.
  virtual CaptureResult<std::unique_ptr<ClipboardReading>> read_clipboard() = 0;
  // Replaces the clipboard's contents by `targets`, in one go.
  virtual CaptureResult<void> write_clipboard(std::vector<ClipboardTarget> targets) = 0;
  // Calls `changed` on a thread of the implementation's own whenever another
  // program takes the clipboard; an empty function stops it.
  virtual void watch_clipboard(std::function<void()> changed) = 0;
  virtual CaptureResult<Screenshot> screenshot() = 0;
  // Shows `shot` frozen and lets the author drag out a rectangle; none when
  // the author cancels. Blocks the calling thread, never the shell's loop.
  virtual CaptureResult<std::optional<Region>> select_region(const Screenshot& shot) = 0;

  // The captures themselves live above the platform; the application hands
  // them here so that whatever starts a capture reaches them.
  void set_capture_task(CaptureTask task) {
    std::lock_guard lock(task_mutex_);
    task_ = std::move(task);
  }
  // None when no task was handed over.
  std::optional<json::OrderedJson> run_capture_task(const std::string& kind) {
    CaptureTask task;
    {
      std::lock_guard lock(task_mutex_);
      task = task_;
    }
    if (!task) return std::nullopt;
    return task(kind);
  }

 private:
  std::mutex task_mutex_;
  CaptureTask task_;
};

}  // namespace quillstead::platform
