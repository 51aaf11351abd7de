/*
 * Splits the clock's present second, shifted by the zone offset, into a calendar date and a time
 * of day; a source left empty falls back on the system's.
 */
#include "weave/clock.h"

#include <chrono>
#include <ctime>

namespace quillstead::weave {

namespace {

// Rounds toward minus infinity where `/` rounds toward zero, so that times before 1970 land on the
// right day: local second -1 is day -1 and second 86399, or 23:59:59.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The offset in force at the given instant, so daylight saving follows that instant and not today;
// a failed conversion counts as UTC.
std::int64_t system_offset(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace

LocalTime local_now(const WeaveClock& clock) {
  std::int64_t now = clock.unix_seconds ? clock.unix_seconds()
                                        : std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
  std::int64_t offset =
      clock.utc_offset_seconds ? clock.utc_offset_seconds(now) : system_offset(now);
  std::int64_t local = now + offset;
  std::int64_t days = floor_div(local, 86400);
  std::int64_t secs = local - days * 86400;
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  LocalTime out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<std::int32_t>(secs / 3600);
  out.minute = static_cast<std::int32_t>(secs / 60 % 60);
  out.second = static_cast<std::int32_t>(secs % 60);
  return out;
}

WeaveClock fixed_clock(std::int64_t unix_seconds, std::int64_t offset_seconds) {
  return {[unix_seconds] { return unix_seconds; },
          [offset_seconds](std::int64_t) { return offset_seconds; }};
}

}  // namespace quillstead::weave
