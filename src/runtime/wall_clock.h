// The calendar clock, for stamps in file names and stored times. Clamped at
// the epoch so that a clock set before 1970 still gives a number that sorts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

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

inline std::int64_t wall_clock_micros() {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::max<std::int64_t>(us, 0);
}

// The calendar clock as a value that can be handed in, so that stored times
// follow a test's clock instead of the machine's.
struct WallClock {
  // Empty: the system clock. Microseconds since 1970.
  std::function<std::int64_t()> micros_source;

  std::int64_t micros() const {
    return std::max<std::int64_t>(micros_source ? micros_source() : wall_clock_micros(), 0);
  }
  std::int64_t millis() const { return micros() / 1000; }
};

inline std::string utc_seconds_text(std::int64_t micros, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(std::max<std::int64_t>(micros, 0) / 1000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[32];
  const auto n = std::strftime(out, sizeof out, format, &parts);
  return std::string(out, n);
}

// "2026-12-31T13:05:09Z": the whole second in UTC, the form stored deletion
// and change times take.
inline std::string utc_seconds_stamp(std::int64_t micros) {
  return utc_seconds_text(micros, "%Y-%m-%dT%H:%M:%SZ");
}

// "2026-12-31 13:05:09": the same second as SQLite's datetime('now') writes
// it, for the rows whose other writers use that form.
inline std::string sqlite_seconds_stamp(std::int64_t micros) {
  return utc_seconds_text(micros, "%Y-%m-%d %H:%M:%S");
}

}  // namespace quillstead::runtime
