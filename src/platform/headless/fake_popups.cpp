/*
 * Keeps the popups as plain data on the shell's loop. A spark is a pixel buffer with a timer that
 * rearms itself and calls the watchdog on each tick until the object is destroyed; present() only
 * records where and how often a picture was shown. The setters store rectangles, hidden labels and
 * faults that the queries and make_spark() read later, and snapshot() turns the current state into
 * JSON.
 */
#include "platform/headless/fake_popups.h"

#include <boost/asio/steady_timer.hpp>
#include <vector>

namespace quillstead::platform::headless {

namespace {

class FakeSpark : public SparkWindow {
 public:
  // The pixel count is widened before the multiplication: 65536 × 65536 would wrap to 0 in 32
  // bits. The buffer starts all zero, so nothing counts as lit until the caller paints. The first
  // tick comes one period after construction.
  FakeSpark(boost::asio::io_context& io, std::string owner, std::uint32_t size,
            std::chrono::milliseconds period, std::function<void()> watchdog, bool refuse)
      : SparkWindow(std::move(owner), size),
        pixels_(std::size_t{size} * size),
        timer_(io),
        period_(period),
        watchdog_(std::move(watchdog)),
        refuse_(refuse) {
    arm();
  }
  // Destroying the timer cancels a wait still pending, but a handler already queued keeps its
  // success code, so it finds out through this shared flag.
  ~FakeSpark() override { *alive_ = false; }

  std::uint32_t* pixels() override { return pixels_.data(); }
  bool present(std::int32_t x, std::int32_t y) override {
    // A refused picture leaves position, shown and frames as they were.
    if (refuse_) return false;
    x_ = x;
    y_ = y;
    shown_ = true;
    ++frames_;
    return true;
  }

  json::Json snapshot() const {
    std::size_t lit = 0;
    // The top byte is the alpha: 0x01000000 counts as lit, 0x00ffffff does not.
    for (std::uint32_t p : pixels_) lit += (p >> 24) != 0;
    return json::Json{{"owner", owner()},
                      {"size", size()},
                      {"position", {x_, y_}},
                      {"shown", shown_},
                      {"frames", frames_},
                      {"lit", lit},
                      {"first", pixels_.empty() ? 0 : pixels_[0]}};
  }

 private:
  // A tick already due when the window went must not reach it.
  void arm() {
    timer_.expires_after(period_);
    timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
      if (ec || !*alive) return;
      // Rearmed before the watchdog runs, because no member may be touched once that call has
      // destroyed the window.
      arm();
      auto watchdog = watchdog_;  // the call may end this window
      watchdog();
    });
  }

  std::vector<std::uint32_t> pixels_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds period_;
  std::function<void()> watchdog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool refuse_;
  bool shown_ = false;
  int frames_ = 0;
  std::int32_t x_ = 0, y_ = 0;
};

}  // namespace

bool FakePopups::window_visible(std::string_view label) {
  return has_window_(label) && !hidden_.contains(label);
}

std::optional<ScreenRect> FakePopups::window_bounds(std::string_view label) {
  if (!has_window_(label)) return std::nullopt;
  // A rectangle can be missing for an existing window; both cases answer nullopt.
  auto it = bounds_.find(label);
  if (it == bounds_.end()) return std::nullopt;
  return it->second;
}

std::unique_ptr<SparkWindow> FakePopups::make_spark(std::string_view owner, std::uint32_t size,
                                                    std::chrono::milliseconds period,
                                                    std::function<void()> watchdog) {
  // A refused spark is not counted in made_. The present fault is copied into the spark, so
  // changing it later affects only sparks made afterwards.
  if (refuse_make_) return nullptr;
  ++made_;
  return std::make_unique<FakeSpark>(io_, std::string(owner), size, period, std::move(watchdog),
                                     refuse_present_);
}

bool FakePopups::show_hint(std::string_view owner, const std::string& text, std::int32_t x,
                           std::int32_t y, std::int32_t max_width) {
  hint_ = Hint{std::string(owner), text, x, y, max_width};
  return true;
}

void FakePopups::set_bounds(const std::string& label, std::optional<ScreenRect> bounds) {
  if (bounds)
    bounds_[label] = *bounds;
  else
    bounds_.erase(label);
}

void FakePopups::set_hidden(const std::string& label, bool hidden) {
  if (hidden)
    hidden_.insert(label);
  else
    hidden_.erase(label);
}

void FakePopups::set_spark_faults(bool refuse_make, bool refuse_present) {
  refuse_make_ = refuse_make;
  refuse_present_ = refuse_present;
}

json::Json FakePopups::snapshot() const {
  json::Json out = json::Json::object();
  // The cast relies on spark having come from make_spark(), which builds nothing but FakeSpark.
  out["spark"] = spark ? static_cast<const FakeSpark&>(*spark).snapshot() : json::Json();
  out["made"] = made_;
  out["hint"] = hint_ ? json::Json{{"owner", hint_->owner},
                                   {"text", hint_->text},
                                   {"position", {hint_->x, hint_->y}},
                                   {"maxWidth", hint_->max_width}}
                      : json::Json();
  return out;
}

}  // namespace quillstead::platform::headless
