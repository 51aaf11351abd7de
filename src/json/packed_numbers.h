#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::json {

// A column of whole numbers as one short text of URL-safe base64 digits. The
// text opens with the count (five bits a digit, lowest first, 32 added while
// more follows), then one digit: the width k of each number's low part, 32
// added when the numbers are folded (0, -1, 1, -2 … as 0, 1, 2, 3 …) because
// some are negative. Then the numbers as bits, six a digit, lowest first: each
// its high part (value >> k) as that many 1 bits and a 0, then its k low bits.
// A high part of 24 or more is written as 24 1 bits, six bits of its bit
// length n less one, then its n bits. k is chosen for the fewest bits, so a column of
// small numbers costs a few bits each.
std::string pack_numbers(const std::vector<std::int64_t>& values);

// The numbers of `text`, or nothing when it is not a text pack_numbers writes.
std::optional<std::vector<std::int64_t>> unpack_numbers(std::string_view text);

// A column of whole numbers each below `bound` (the count of what they
// index, say) in the fewest whole bits each: the count and then the bound,
// both as pack_numbers writes its count, then each number, six bits a digit,
// lowest first. With k the bit width of `bound` less one and u = 2^(k+1) -
// bound, a number below u is written in k bits; any other v as v + u in k + 1
// bits, its k high bits first and then its lowest. So 150 indexes cost a
// little over 7 bits each, where pack_numbers spends up to 9 on them.
// Every value must lie in 0 … bound - 1; at most a million of them.
std::string pack_bounded(const std::vector<std::int64_t>& values, std::uint64_t bound);

struct BoundedNumbers {
  std::uint64_t bound = 0;
  std::vector<std::int64_t> values;
};

// The bound and numbers of `text`, or nothing when it is not a text pack_bounded writes.
std::optional<BoundedNumbers> unpack_bounded(std::string_view text);

}  // namespace quillstead::json
