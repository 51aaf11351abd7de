// The monotonic clock that waits and idle limits are measured on, injected
// so that a test can move time on instead of sleeping through it.
#pragma once

#include <chrono>
#include <functional>

namespace quillstead::runtime {

struct SteadyClock {
  // Empty: the system's steady clock. Set before any command runs.
  std::function<std::chrono::steady_clock::time_point()> source;

  std::chrono::steady_clock::time_point now() const {
    return source ? source() : std::chrono::steady_clock::now();
  }
};

}  // namespace quillstead::runtime
