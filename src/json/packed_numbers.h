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

}  // namespace quillstead::json
