// Ratios the benchmarks are held to: a measured benchmark against a floor
// measured in the same run. The bench's main prints every pair whose two
// runs took place, and fails the run when a ratio goes over its ceiling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillstead::bench {

struct Ceiling {
  std::string measured;  // full run names, as the report shows them
  std::string floor;
  double most = 0;  // 0: the ratio is shown, not held to anything
};

// The floor a benchmark measured beside itself: its name followed by this.
inline constexpr std::string_view kFloorSuffix = " floor";

// Returns a value so that a file can register its pairs at namespace scope.
int add_ceiling(std::string measured, std::string floor, double most);
const std::vector<Ceiling>& ceilings();

}  // namespace quillstead::bench
