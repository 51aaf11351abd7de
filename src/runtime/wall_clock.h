// The calendar clock, for stamps in file names and stored times. Clamped at
// the epoch so that a clock set before 1970 still gives a number that sorts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quillstead::runtime {

inline std::int64_t wall_clock_ns() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::max<std::int64_t>(ns, 0);
}

inline std::int64_t wall_clock_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return std::max<std::int64_t>(s, 0);
}

}  // namespace quillstead::runtime
