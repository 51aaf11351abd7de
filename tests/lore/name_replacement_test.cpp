// The rename edit of a chapter text as a value: applying it, and the shift
// and touch rules that carry offsets of the old text onto the new one.
#include "lore/name_replacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillstead::lore {
namespace {

// "林远" is 6 bytes, "林云峰" 9: every occurrence before an offset adds 3.
const NameReplacement kLonger{{10}, "林远", "林云峰"};

TEST(NameReplacement, ShiftsOffsetsBeforeInsideAndAfterAnOccurrence) {
  struct Case {
    std::uint64_t x, shifted;
  };
  for (auto [x, shifted] : {Case{5, 5}, Case{10, 10}, Case{12, 10}, Case{16, 19}, Case{30, 33}})
    EXPECT_EQ(shift_through_rename(kLonger, x), shifted) << x;

  // A shorter name pulls later offsets back, once per occurrence before them.
  const NameReplacement shorter{{0, 9, 30}, "林云峰", "林远"};
  for (auto [x, shifted] : {Case{0, 0}, Case{4, 0}, Case{9, 6}, Case{18, 12}, Case{29, 23},
                            Case{31, 24}, Case{39, 30}, Case{45, 36}})
    EXPECT_EQ(shift_through_rename(shorter, x), shifted) << x;
}

TEST(NameReplacement, TouchesRangesThatOverlapAnOccurrence) {
  struct Case {
    std::uint64_t a, b;
    bool touched;
  };
  for (auto [a, b, touched] : {Case{0, 10, false}, Case{0, 11, true}, Case{12, 13, true},
                               Case{15, 30, true}, Case{16, 30, false}, Case{9, 17, true}})
    EXPECT_EQ(rename_touches(kLonger, a, b), touched) << a << ".." << b;
  EXPECT_FALSE(rename_touches({{}, "林远", "林云峰"}, 0, 100));
}

TEST(NameReplacement, AppliesOnlyWhereEveryPositionHoldsTheWholeName) {
  const std::string text = "林远说：林远来了";  // 林远 at 0 and at 12
  struct Case {
    const char* what;
    NameReplacement r;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"both", {{0, 12}, "林远", "林云峰"}, "林云峰说：林云峰来了"},
      {"one", {{12}, "林远", "远"}, "林远说：远来了"},
      {"none", {{}, "林远", "林云峰"}, text},
      {"not the name there", {{6}, "林远", "林云峰"}, std::nullopt},
      {"inside a character", {{1}, "\x9e\x97", "x"}, std::nullopt},
      {"ends inside a character", {{12}, "林\xe8", "x"}, std::nullopt},
      {"past the end", {{20}, "来了", "x"}, std::nullopt},
      {"out of order", {{12, 0}, "林远", "x"}, std::nullopt},
      {"overlapping", {{0, 3}, "林远", "x"}, std::nullopt},
      {"empty name", {{0}, "", "x"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_name_replacement(text, c.r), c.out) << c.what;
}

}  // namespace
}  // namespace quillstead::lore
