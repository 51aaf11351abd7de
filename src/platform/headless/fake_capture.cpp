/*
 * Holds a pretend desktop in memory: tests set its state, and the program reads it through the
 * capture interface. One mutex guards all of that state, and readers get copies, so a later change
 * does not alter what they already hold. Only set_clipboard tells the watcher of a change.
 * decode_png_screen turns a PNG file into the picture that set_screen takes.
 */
#include "platform/headless/fake_capture.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quillstead::platform::headless {

namespace {

// A snapshot of the clipboard at the time of reading: it owns its data and needs no lock when the
// clipboard changes later.
class FakeReading : public ClipboardReading {
 public:
  FakeReading(std::vector<ClipboardTarget> targets, DesktopWindow owner)
      : data_(std::move(targets)), owner_(std::move(owner)) {
    for (auto& [name, _] : data_) names_.push_back(name);
  }
  const std::vector<std::string>& targets() const override { return names_; }
  const DesktopWindow& owner() const override { return owner_; }
  CaptureResult<std::optional<std::string>> fetch(const std::string& target,
                                                  std::size_t limit) override {
    // Cuts the data to limit bytes without reporting it: 10 bytes with a limit of 4 give the first
    // 4. An unknown target is a success without a value, not a failure.
    for (auto& [name, bytes] : data_)
      if (name == target) return std::optional<std::string>(bytes.substr(0, limit));
    return std::optional<std::string>();
  }

 private:
  std::vector<ClipboardTarget> data_;
  std::vector<std::string> names_;
  DesktopWindow owner_;
};

// Empty when the link cannot be read; the error code keeps it from throwing.
std::string own_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace

DesktopWindow own_window(std::string title) {
  return DesktopWindow{static_cast<std::int64_t>(getpid()), own_exe_path(), std::move(title)};
}

DesktopWindow FakeCapture::foreground() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

CaptureResult<std::unique_ptr<ClipboardReading>> FakeCapture::read_clipboard() {
  std::lock_guard lock(mutex_);
  return std::make_unique<FakeReading>(targets_, owner_);
}

// The watcher is not called for the program's own write.
CaptureResult<void> FakeCapture::write_clipboard(std::vector<ClipboardTarget> targets) {
  std::lock_guard lock(mutex_);
  targets_ = std::move(targets);
  owner_ = own_window("");
  return {};
}

void FakeCapture::watch_clipboard(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(changed);
}

CaptureResult<Screenshot> FakeCapture::screenshot() {
  std::lock_guard lock(mutex_);
  // With no picture set, the screenshot fails as unreadable.
  if (!screen_) return std::unexpected(CaptureFailure{CaptureFault::PixelsUnreadable, {}});
  return *screen_;
}

CaptureResult<std::optional<Region>> FakeCapture::select_region(const Screenshot& shot) {
  std::lock_guard lock(mutex_);
  if (!select_) return std::optional<Region>();
  // Dragged beyond the edge, the rectangle stops at it.
  Region r = *select_;
  // The corner is clamped first, so the subtractions below cannot drop under zero. On a picture
  // 100 wide, x 90 with width 30 becomes width 10; x 120 becomes 100 with width 0, which counts as
  // no selection.
  r.x = std::min(r.x, shot.width);
  r.y = std::min(r.y, shot.height);
  r.width = std::min(r.width, shot.width - r.x);
  r.height = std::min(r.height, shot.height - r.y);
  if (r.width == 0 || r.height == 0) return std::optional<Region>();
  return std::optional<Region>(r);
}

void FakeCapture::set_foreground(DesktopWindow window) {
  std::lock_guard lock(mutex_);
  foreground_ = std::move(window);
}

void FakeCapture::set_clipboard(std::vector<ClipboardTarget> targets, DesktopWindow owner) {
  std::function<void()> watcher;
  {
    std::lock_guard lock(mutex_);
    targets_ = std::move(targets);
    owner_ = std::move(owner);
    watcher = watcher_;
  }
  // Called on a copy and after the lock is released, because a watcher that reads the clipboard
  // would otherwise lock the same mutex again.
  if (watcher) watcher();
}

std::vector<ClipboardTarget> FakeCapture::clipboard_targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

DesktopWindow FakeCapture::clipboard_owner() const {
  std::lock_guard lock(mutex_);
  return owner_;
}

void FakeCapture::set_screen(std::optional<Screenshot> shot, std::optional<Region> select) {
  std::lock_guard lock(mutex_);
  screen_ = std::move(shot);
  select_ = select;
}

std::optional<Screenshot> decode_png_screen(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header, so the size is known before memory is taken for the pixels.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // Multiplied at 64 bits so that large sides cannot wrap. 10000 by 10000 is exactly the limit and
  // passes, at 4 bytes a pixel 400 MB.
  if (std::uint64_t(image.width) * image.height > 100'000'000) {
    png_image_free(&image);
    return std::nullopt;
  }
  Screenshot shot;
  shot.width = image.width;
  shot.height = image.height;
  // The size depends on the format, so RGBA has to be set before this.
  shot.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps, which fits the buffer just sized.
  if (!png_image_finish_read(&image, nullptr, shot.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return shot;
}

}  // namespace quillstead::platform::headless
