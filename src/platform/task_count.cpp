#include "platform/task_count.h"

namespace quillstead::platform {

void TaskCount::Hold::release() {
  TaskCount* count = std::exchange(count_, nullptr);
  if (!count) return;
  // Notified under the lock: a waiter that sees zero returns only after this
  // unlock, so it never destroys the count while it is still being touched.
  std::lock_guard lock(count->mutex_);
  if (--count->in_flight_ == 0) count->idle_.notify_all();
}

TaskCount::Hold TaskCount::hold() {
  std::lock_guard lock(mutex_);
  if (closed_) return Hold();
  ++in_flight_;
  return Hold(this);
}

void TaskCount::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool TaskCount::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t TaskCount::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

bool TaskCount::wait_idle_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return in_flight_ == 0; });
}

}  // namespace quillstead::platform
