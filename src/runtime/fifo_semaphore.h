// A counting semaphore whose waiters are served in the order they began to
// wait. A permit goes back when its holder lets it go, also when the holder
// is dropped; a waiter whose stop token is requested leaves the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quillstead::runtime {

class FifoSemaphore {
 public:
  explicit FifoSemaphore(std::size_t permits) : state_(std::make_shared<State>(permits)) {}

  struct State {
    explicit State(std::size_t n) : permits(n) {}
    mutable std::mutex mutex;
    std::condition_variable_any freed;
    std::size_t permits;
    std::deque<std::uint64_t> queue;
    std::uint64_t next_ticket = 0;
  };

  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Permit() { release(); }
    void release();

   private:
    friend class FifoSemaphore;
    explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // None when `stop` was requested before a permit came.
  std::optional<Permit> acquire(std::stop_token stop = {});

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillstead::runtime
