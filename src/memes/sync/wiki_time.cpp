/*
 * Turns a date-time string into a count by reading fixed columns, then an optional fraction, then
 * a mandatory zone. Each stage returns 0 at the first mismatch, so the calendar arithmetic only
 * sees fields already in range. The local time becomes UTC by subtracting the offset, and only
 * then is a leap second judged.
 */
#include "memes/sync/wiki_time.h"

#include <limits>
#include <optional>

namespace quillstead::memes {

namespace {

std::optional<int> digits(std::string_view t, std::size_t at, std::size_t n) {
  if (at + n > t.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_days(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counting years from March puts the leap day last, so month lengths before it follow one
  // formula. 1970-01-01 becomes year 1969, day 306, and the sum comes to 719468, which the final
  // subtraction brings to 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t parse_wiki_time(std::string_view t) {
  auto year = digits(t, 0, 4);
  auto month = digits(t, 5, 2);
  auto day = digits(t, 8, 2);
  auto hour = digits(t, 11, 2);
  auto minute = digits(t, 14, 2);
  auto second = digits(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return 0;
  // Indexing is in bounds here: the seconds were read from columns 17 and 18, so the text has at
  // least 19 characters.
  if (t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return 0;
  // The month test must come first, since month_days indexes its table with it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > month_days(*year, *month)) return 0;
  if (*hour > 23 || *minute > 59 || *second > 60) return 0;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    std::size_t n = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      // Digits past the ninth are consumed but dropped.
      if (n < 9) nanos = nanos * 10 + (t[at] - '0');
      ++n;
      ++at;
    }
    if (n == 0) return 0;
    // Scales a short fraction up to nanoseconds: ".25" gives 25, then 250000000.
    for (std::size_t i = n; i < 9; ++i) nanos *= 10;
  }
  if (at >= t.size()) return 0;
  std::int64_t offset_secs = 0;
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    const bool minus = t[at] == '-';
    auto oh = digits(t, at + 1, 2);
    auto om = digits(t, at + 4, 2);
    if (!oh || !om || at + 3 >= t.size() || t[at + 3] != ':' || *oh > 23 || *om > 59) return 0;
    offset_secs = (*oh * 3600 + *om * 60) * (minus ? -1 : 1);
    at += 6;
  } else {
    return 0;
  }
  if (at != t.size()) return 0;

  std::int64_t secs = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 +
                      *second - offset_secs;
  if (*second == 60) {
    // Only the last second of a month in UTC may be a leap second; it reads
    // as the last nanosecond before the next minute.
    const std::int64_t utc = secs - 60;  // back to hh:mm:00 in UTC, then check
    // The second modulo keeps the time of day non-negative for instants before 1970.
    const std::int64_t in_day = ((utc % 86400) + 86400) % 86400;
    const std::int64_t days = (utc - in_day) / 86400;
    // The UTC date of that minute must be the last day of its month at 23:59.
    std::int64_t z = days + 719468;
    // Inverts days_from_civil. Working from UTC lets 2017-01-01T07:59:60+08:00 pass, as it is
    // 23:59:60 on 31 December there.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    if (in_day != 23 * 3600 + 59 * 60 || d != month_days(static_cast<int>(y), m)) return 0;
    secs -= 1;
    nanos = 999'999'999;
  }
  // Microseconds, truncated toward zero, within 64 bits.
  constexpr std::int64_t kMaxSecs = std::numeric_limits<std::int64_t>::max() / 1'000'000 - 1;
  if (secs > kMaxSecs || secs < -kMaxSecs) return 0;
  std::int64_t micros = secs * 1'000'000;
  const std::int64_t frac = nanos / 1000;
  micros += frac;
  // The fraction counts forward from a negative second: -1 s plus 500 ns is -999999.5 µs, summed
  // as -1000000 and raised to -999999.
  if (secs < 0 && nanos % 1000 != 0) micros += 1;  // toward zero
  return micros;
}

}  // namespace quillstead::memes
