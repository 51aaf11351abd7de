// The orb's popups on the headless shell: nothing is drawn, everything is
// recorded (the spark window's size, place, frames and lit pixels; the
// hint's text and place), and the tests set the windows' rectangles and
// which windows are hidden. Timers run on the shell's loop. Loop thread only.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <map>
#include <set>

#include "json/value.h"
#include "platform/orb_popups.h"

namespace quillstead::platform::headless {

class FakePopups : public OrbPopups {
 public:
  FakePopups(boost::asio::io_context& io, std::function<bool(std::string_view)> has_window)
      : io_(io), has_window_(std::move(has_window)) {}
  ~FakePopups() override { spark.reset(); }

  bool window_visible(std::string_view label) override;
  std::optional<ScreenRect> window_bounds(std::string_view label) override;
  std::unique_ptr<SparkWindow> make_spark(std::string_view owner, std::uint32_t size,
                                          std::chrono::milliseconds period,
                                          std::function<void()> watchdog) override;
  bool show_hint(std::string_view owner, const std::string& text, std::int32_t x, std::int32_t y,
                 std::int32_t max_width) override;
  void hide_hint() override { hint_.reset(); }

  // ---- the tests' side ---------------------------------------------------
  void set_bounds(const std::string& label, std::optional<ScreenRect> bounds);
  void set_hidden(const std::string& label, bool hidden);
  // The next spark windows cannot be made, or refuse their pictures.
  void set_spark_faults(bool refuse_make, bool refuse_present);
  // {"spark": null or {"owner", "size", "position", "shown", "frames", "lit",
  //  "first"}, "made": windows made so far, "hint": null or {"owner",
  //  "text", "position", "maxWidth"}}; "lit" counts the pixels of the last
  // frame whose alpha is not 0, "first" is the first pixel's value.
  json::Json snapshot() const;

 private:
  struct Hint {
    std::string owner, text;
    std::int32_t x = 0, y = 0, max_width = 0;
  };
  boost::asio::io_context& io_;
  std::function<bool(std::string_view)> has_window_;
  std::map<std::string, ScreenRect, std::less<>> bounds_;
  std::set<std::string, std::less<>> hidden_;
  std::optional<Hint> hint_;
  bool refuse_make_ = false;
  bool refuse_present_ = false;
  int made_ = 0;
};

}  // namespace quillstead::platform::headless
