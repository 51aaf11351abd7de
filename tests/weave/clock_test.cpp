/*
 * Turns fixed instants and zone offsets, both in seconds, into calendar times with local_now and
 * compares all six fields, across negative instants and day and year borders.
 */
#include "weave/clock.h"

#include <gtest/gtest.h>

namespace quillstead::weave {
namespace {

bool same(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST(WeaveClock, GivesTheLocalCalendarTimeOfTheInjectedInstantAndZone) {
  struct Case {
    std::int64_t unix_seconds;
    std::int64_t offset;
    LocalTime local;
  };
  // 1735689600 is midnight UTC on 1 January 2025: four hours earlier with an offset of +8 hours
  // reads 04:00 that day, and one hour later with -5 hours reads 20:00 the day before.
  const Case cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      {-1, 0, {1969, 12, 31, 23, 59, 59}},
      {1709164800 + 3 * 3600 + 4 * 60 + 5, 0, {2024, 2, 29, 3, 4, 5}},  // a leap day
      {1735689600 - 4 * 3600, 8 * 3600, {2025, 1, 1, 4, 0, 0}},         // east of UTC
      {1735689600 + 3600, -5 * 3600, {2024, 12, 31, 20, 0, 0}},         // west of UTC
      {-62135596800, 0, {1, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    LocalTime got = local_now(fixed_clock(c.unix_seconds, c.offset));
    EXPECT_TRUE(same(got, c.local))
        << c.unix_seconds << " -> " << got.year << "-" << got.month << "-" << got.day << " "
        << got.hour << ":" << got.minute << ":" << got.second;
  }
}

}  // namespace
}  // namespace quillstead::weave
