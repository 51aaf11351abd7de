// Counts the tasks that still use an owner's memory, so that the owner can
// wait for them before it lets that memory go. A task takes a Hold before it
// is started and ends it as its very last step. After close() no new hold is
// given out, so a teardown that waits cannot be outrun by tasks still arriving.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace quillstead::platform {

class TaskCount {
 public:
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        count_ = std::exchange(other.count_, nullptr);
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    // False for the empty hold a closed count gives out.
    explicit operator bool() const { return count_ != nullptr; }
    // Ends the hold; the owner may be gone as soon as this returns.
    void release();

   private:
    friend class TaskCount;
    explicit Hold(TaskCount* count) : count_(count) {}
    TaskCount* count_ = nullptr;
  };

  TaskCount() = default;
  TaskCount(const TaskCount&) = delete;
  TaskCount& operator=(const TaskCount&) = delete;

  // An empty hold once the count is closed.
  Hold hold();
  void close();
  bool closed() const;
  std::size_t in_flight() const;
  // True when no hold is left, waiting at most `limit` for it.
  bool wait_idle_for(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  std::size_t in_flight_ = 0;
  bool closed_ = false;
};

}  // namespace quillstead::platform
