// A watch channel: one current value that senders replace and receivers read
// or wait on. Every send advances a version and wakes the waiting receivers;
// when the last sender goes the channel counts as closed and wakes them too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace quillstead::runtime {

namespace watch_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable_any changed;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
};

// Held by every sender; the last one to go closes the channel.
template <class T>
struct SenderCount {
  explicit SenderCount(std::shared_ptr<State<T>> s) : state(std::move(s)) {}
  ~SenderCount() {
    {
      std::lock_guard lock(state->mutex);
      state->closed = true;
    }
    state->changed.notify_all();
  }
  SenderCount(const SenderCount&) = delete;
  SenderCount& operator=(const SenderCount&) = delete;
  std::shared_ptr<State<T>> state;
};

}  // namespace watch_detail

template <class T>
class WatchReceiver;

template <class T>
class WatchSender {
 public:
  WatchSender() = default;
  void send(T value) const {
    if (!count_) return;
    auto& state = *count_->state;
    {
      std::lock_guard lock(state.mutex);
      state.value = std::move(value);
      ++state.version;
    }
    state.changed.notify_all();
  }
  T borrow() const {
    std::lock_guard lock(count_->state->mutex);
    return count_->state->value;
  }
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(count_->state); }
  explicit operator bool() const { return count_ != nullptr; }
  // Identity of the channel, for telling two runs apart.
  const void* channel() const { return count_ ? count_->state.get() : nullptr; }

 private:
  template <class U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> watch_channel(U initial);
  explicit WatchSender(std::shared_ptr<watch_detail::SenderCount<T>> count)
      : count_(std::move(count)) {}
  std::shared_ptr<watch_detail::SenderCount<T>> count_;
};

template <class T>
class WatchReceiver {
 public:
  WatchReceiver() = default;
  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  // Waits until the value is one that `done` accepts or the channel closes;
  // answers false when `stop` was requested first.
  template <class Pred>
  bool wait_for(Pred done, std::stop_token stop) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait(lock, stop, [&] { return state_->closed || done(state_->value); });
  }

 private:
  template <class U>
  friend class WatchSender;
  template <class U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> watch_channel(U initial);
  explicit WatchReceiver(std::shared_ptr<watch_detail::State<T>> state)
      : state_(std::move(state)) {}
  std::shared_ptr<watch_detail::State<T>> state_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
  auto state = std::make_shared<watch_detail::State<T>>();
  state->value = std::move(initial);
  auto count = std::make_shared<watch_detail::SenderCount<T>>(state);
  return {WatchSender<T>(std::move(count)), WatchReceiver<T>(std::move(state))};
}

}  // namespace quillstead::runtime
