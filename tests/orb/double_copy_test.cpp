// The double-copy machine on a clock of the test: key changes and clipboard
// changes at given milliseconds, and the captures they make.
#include "orb/double_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillstead::orb {
namespace {

namespace double_copy_test {

using Clock = DoubleCopy::Clock;

// 'c' Ctrl+C goes down, 'u' the keys go up, 'x' Ctrl+C with Shift or Alt,
// 'k' the clipboard changes.
struct Step {
  int at_ms;
  char what;
};

// Plays the steps in order on a fresh machine and adds up the clipboard changes that it reports as
// a capture. Key steps add nothing themselves, so a pair counts only once the clipboard change of
// its second press arrives.
int captures(const std::vector<Step>& steps) {
  DoubleCopy machine;
  // Starts well past the clock's epoch, so that a step at 0 ms differs from a default time point.
  Clock::time_point zero{std::chrono::seconds(1000)};
  int n = 0;
  for (auto [at, what] : steps) {
    auto now = zero + std::chrono::milliseconds(at);
    switch (what) {
      case 'c':
        machine.keys({true, false}, now);
        break;
      case 'x':
        machine.keys({true, true}, now);
        break;
      case 'u':
        machine.keys({false, false}, now);
        break;
      case 'k':
        n += machine.clipboard_changed(now);
        break;
      // 'r' clears the machine in mid-sequence; it takes no time, so its at_ms only shows its
      // place in the order.
      case 'r':
        machine.reset();
        break;
    }
  }
  return n;
}

}  // namespace double_copy_test

TEST(DoubleCopy, CountsTwoCopiesCloseTogether) {
  using double_copy_test::captures;
  struct Case {
    const char* name;
    std::vector<double_copy_test::Step> steps;
    int want;
  };
  // In the first case the change at 20 ms completes the first copy and yields 0, and the change at
  // 320 ms completes the pair and yields 1. Presses 300 ms apart pair and presses 600 ms apart do
  // not, so the limit lies between these; the cases do not fix it more closely. A 'c' without a
  // 'u' before it is a held key, not a new press.
  const Case cases[] = {
      {"two copies 300 ms apart", {{0, 'c'}, {20, 'k'}, {50, 'u'}, {300, 'c'}, {320, 'k'}}, 1},
      {"a third copy 200 ms later starts a new pair",
       {{0, 'c'}, {20, 'k'}, {50, 'u'}, {300, 'c'}, {320, 'k'}, {350, 'u'}, {500, 'c'}, {520, 'k'}},
       1},
      {"a third and fourth copy make a second capture",
       {{0, 'c'},
        {20, 'k'},
        {50, 'u'},
        {300, 'c'},
        {320, 'k'},
        {350, 'u'},
        {500, 'c'},
        {520, 'k'},
        {550, 'u'},
        {700, 'c'},
        {720, 'k'}},
       2},
      {"600 ms apart is no pair", {{0, 'c'}, {20, 'k'}, {50, 'u'}, {600, 'c'}, {620, 'k'}}, 0},
      {"the late second becomes the new first",
       {{0, 'c'}, {20, 'k'}, {50, 'u'}, {600, 'c'}, {620, 'k'}, {650, 'u'}, {900, 'c'}, {920, 'k'}},
       1},
      {"with Shift or Alt nothing counts",
       {{0, 'x'}, {20, 'k'}, {50, 'u'}, {300, 'x'}, {320, 'k'}},
       0},
      {"holding the keys down counts once",
       {{0, 'c'}, {20, 'k'}, {100, 'c'}, {200, 'c'}, {300, 'c'}, {320, 'k'}},
       0},
      {"a clipboard change 700 ms after the press forgets the first copy",
       {{0, 'c'},
        {20, 'k'},
        {50, 'u'},
        {300, 'c'},
        {1000, 'k'},
        {1050, 'u'},
        {1100, 'c'},
        {1120, 'k'}},
       0},
      {"another program's copy between the presses keeps the pair",
       {{0, 'c'}, {20, 'k'}, {50, 'u'}, {150, 'k'}, {300, 'c'}, {320, 'k'}},
       1},
      {"two presses without a change between them are one",
       {{0, 'c'}, {50, 'u'}, {100, 'c'}, {120, 'k'}},
       0},
      {"a reset forgets the half-finished pair",
       {{0, 'c'}, {20, 'k'}, {50, 'u'}, {100, 'r'}, {300, 'c'}, {320, 'k'}},
       0},
      {"a clock that goes back counts as within the window",
       {{500, 'c'}, {400, 'k'}, {450, 'u'}, {600, 'c'}, {610, 'k'}},
       1},
  };
  // EXPECT rather than ASSERT, so that one failing sequence does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(captures(c.steps), c.want) << c.name;
}

}  // namespace
}  // namespace quillstead::orb
