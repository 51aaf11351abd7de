// The clock and time zone the weave reads its dates from, injected so that a
// test can pin the year or a backup's stamp.
#pragma once

#include <cstdint>
#include <functional>

namespace quillstead::weave {

struct WeaveClock {
  std::function<std::int64_t()> unix_seconds;                    // empty: the system clock
  std::function<std::int64_t(std::int64_t)> utc_offset_seconds;  // empty: the local zone
};

struct LocalTime {
  std::int32_t year = 1970;
  std::int32_t month = 1;  // 1..12
  std::int32_t day = 1;    // 1..31
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

// The local calendar time of the clock's now (proleptic Gregorian).
LocalTime local_now(const WeaveClock& clock);

// A clock fixed at one instant in a zone `offset_seconds` east of UTC.
WeaveClock fixed_clock(std::int64_t unix_seconds, std::int64_t offset_seconds = 0);

}  // namespace quillstead::weave
