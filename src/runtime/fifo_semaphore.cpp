/*
 * Serves waiters by ticket: acquire queues a ticket and takes a permit only while that ticket is
 * at the front, and release returns the permit and wakes the waiters.
 */
#include "runtime/fifo_semaphore.h"

#include <algorithm>

namespace quillstead::runtime {

void FifoSemaphore::Permit::release() {
  // Emptying state_ first makes a second release, or the destructor after one, do nothing.
  auto state = std::move(state_);
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    ++state->permits;
  }
  state->freed.notify_all();
}

std::optional<FifoSemaphore::Permit> FifoSemaphore::acquire(std::stop_token stop) {
  auto& state = *state_;
  std::unique_lock lock(state.mutex);
  const std::uint64_t ticket = state.next_ticket++;
  state.queue.push_back(ticket);
  const bool got = state.freed.wait(
      lock, stop, [&] { return state.permits > 0 && state.queue.front() == ticket; });
  state.queue.erase(std::find(state.queue.begin(), state.queue.end(), ticket));
  if (!got) {
    lock.unlock();
    // The waiter behind may now be at the front.
    state.freed.notify_all();
    return std::nullopt;
  }
  // With 2 permits free, the second waiter may have woken before it reached the front, so it must
  // be woken again.
  const bool more = --state.permits > 0;
  lock.unlock();
  if (more) state.freed.notify_all();
  return Permit(state_);
}

std::size_t FifoSemaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->permits;
}

std::size_t FifoSemaphore::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace quillstead::runtime
