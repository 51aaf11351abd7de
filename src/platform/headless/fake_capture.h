// The desktop of the headless shell, set by the tests: the window in front,
// the clipboard's targets and owner, the screen's picture and the rectangle
// the author will drag out over it. Writing the clipboard replaces its
// targets, as on a desktop, with the program itself as their owner.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"

namespace quillstead::platform::headless {

class FakeCapture : public CaptureServices {
 public:
  DesktopWindow foreground() override;
  CaptureResult<std::unique_ptr<ClipboardReading>> read_clipboard() override;
  CaptureResult<void> write_clipboard(std::vector<ClipboardTarget> targets) override;
  void watch_clipboard(std::function<void()> changed) override;
  CaptureResult<Screenshot> screenshot() override;
  CaptureResult<std::optional<Region>> select_region(const Screenshot& shot) override;

  // ---- the tests' side ---------------------------------------------------
  void set_foreground(DesktopWindow window);
  // Another program takes the clipboard; the watcher hears of it.
  void set_clipboard(std::vector<ClipboardTarget> targets, DesktopWindow owner);
  std::vector<ClipboardTarget> clipboard_targets() const;
  DesktopWindow clipboard_owner() const;
  // A PNG file for the screen (none: its pixels cannot be read) and the
  // rectangle to select (none: the author cancels).
  void set_screen(std::optional<Screenshot> shot, std::optional<Region> select);

 private:
  mutable std::mutex mutex_;
  DesktopWindow foreground_;
  std::vector<ClipboardTarget> targets_;
  DesktopWindow owner_;
  std::function<void()> watcher_;
  std::optional<Screenshot> screen_;
  std::optional<Region> select_;
};

// A window of this process, as the desktop would name it.
DesktopWindow own_window(std::string title);

// A PNG file's pixels; none for anything else.
std::optional<Screenshot> decode_png_screen(const std::string& png);

}  // namespace quillstead::platform::headless
