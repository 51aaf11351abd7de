/*
 * Packs lists of 64-bit integers into short text, six bits a digit, lowest bit first, and reads
 * them back. One form suits numbers that are mostly small and picks its own width; the other suits
 * numbers below a known bound. Both start with whole-digit counts, after which a BitWriter appends
 * to the same string. The readers go through the same steps in the same order, carry a digit
 * position from the counts to a BitReader, and answer nothing for text that is cut short, has a
 * foreign character or runs on too long.
 */
#include "json/packed_numbers.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quillstead::json {

namespace {

// A digit's value is its position here, so any change of order changes what existing text means.
constexpr std::string_view kDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The longest run of ones. The reader stops at 24 without looking for a closing zero, so writer,
// reader and bits_for must agree on it.
constexpr std::uint64_t kEscape = 24;
// The width shares one digit with the folded flag, which leaves it five bits.
constexpr int kMaxWidth = 31;
constexpr std::uint64_t kMaxBoundedCount = 1'000'000;

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // Bits of `value` above `bits` are ignored; pack_numbers relies on this to write just the low
  // part. `put(5, 3)` followed by `finish()` gives "F".
  void put(std::uint64_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      acc_ |= static_cast<unsigned>((value >> i) & 1) << fill_;
      if (++fill_ == 6) flush();
    }
  }
  void ones(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) put(1, 1);
  }
  // Must follow the last put, or a partly filled digit is lost. The unused high bits stay zero, as
  // at_end expects.
  void finish() {
    if (fill_ > 0) flush();
  }

 private:
  void flush() {
    out_.push_back(kDigits[acc_]);
    acc_ = 0;
    fill_ = 0;
  }
  std::string& out_;
  unsigned acc_ = 0;
  int fill_ = 0;
};

class BitReader {
 public:
  // `from` counts digits while `at_` counts bits.
  BitReader(std::string_view text, std::size_t from) : text_(text), at_(from * 6) {}
  // Asking for zero bits gives 0 and moves nothing, which widths of zero depend on.
  std::optional<std::uint64_t> get(int bits) {
    std::uint64_t v = 0;
    for (int i = 0; i < bits; ++i) {
      if (at_ / 6 >= text_.size()) return std::nullopt;
      const auto d = kDigits.find(text_[at_ / 6]);
      if (d == std::string_view::npos) return std::nullopt;
      v |= static_cast<std::uint64_t>((d >> (at_ % 6)) & 1) << i;
      ++at_;
    }
    return v;
  }
  // Whether what is left is the zero bits that end the last digit.
  bool at_end() {
    // Rounds up to whole digits: after 14 bits the text must be exactly three digits long, with
    // the last four bits zero.
    const auto used = (at_ + 5) / 6;
    if (used != text_.size()) return false;
    while (at_ % 6 != 0) {
      if (get(1) != 0) return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// The cost of `v` at width `k`, which must mirror what pack_numbers writes: 9 at width 2 takes two
// ones, a zero and two low bits, five in all.
std::uint64_t bits_for(std::uint64_t v, int k) {
  const auto high = v >> k;
  if (high >= kEscape) return kEscape + 6 + static_cast<std::uint64_t>(std::bit_width(v));
  return high + 1 + static_cast<std::uint64_t>(k);
}

// Writes `count` five bits a digit, lowest first, 32 added while more follows.
void put_count(std::string& out, std::uint64_t count) {
  // Runs at least once, so zero is written as "A". 40 becomes "oB": low five bits 8 plus 32, then
  // 1.
  do {
    const auto low = count & 31;
    count >>= 5;
    out.push_back(kDigits[low | (count != 0 ? 32 : 0)]);
  } while (count != 0);
}

// The count put_count wrote at `at`, moving `at` past it.
std::optional<std::uint64_t> get_count(std::string_view text, std::size_t& at) {
  std::uint64_t count = 0;
  for (int shift = 0;; shift += 5) {
    // Seven digits, or 35 bits, are the most a count may take; an eighth is refused.
    if (at >= text.size() || shift > 30) return std::nullopt;
    const auto d = kDigits.find(text[at++]);
    if (d == std::string_view::npos) return std::nullopt;
    count |= static_cast<std::uint64_t>(d & 31) << shift;
    if ((d & 32) == 0) return count;
  }
}

// k and u of a bound, as pack_bounded says.
std::pair<int, std::uint64_t> bounded_widths(std::uint64_t bound) {
  // `bound` must not be zero, or k would be -1. For 5, k is 2 and u is 3: 0 to 2 take two bits, 3
  // and 4 take three. For a power of two u equals the bound, so k bits always do.
  const int k = std::bit_width(bound) - 1;
  return {k, (std::uint64_t{2} << k) - bound};
}

}  // namespace

std::string pack_numbers(const std::vector<std::int64_t>& values) {
  // Folding maps 0, -1, 1, -2 to 0, 1, 2, 3 so that small negatives stay small. It doubles
  // positive numbers, so it is done only when a negative is present.
  const bool folded = std::ranges::any_of(values, [](std::int64_t v) { return v < 0; });
  std::vector<std::uint64_t> u;
  u.reserve(values.size());
  for (const auto v : values)
    u.push_back(folded ? (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)
                       : static_cast<std::uint64_t>(v));
  int best = 0;
  std::uint64_t fewest = UINT64_MAX;
  // Tries every width and keeps the smallest of equals. For the single value 9, widths 2, 3 and 4
  // tie at five bits, so 2 wins and the text is "BCL".
  for (int k = 0; k <= kMaxWidth; ++k) {
    std::uint64_t total = 0;
    for (const auto v : u) total += bits_for(v, k);
    if (total < fewest) {
      fewest = total;
      best = k;
    }
  }
  std::string out;
  put_count(out, values.size());
  out.push_back(kDigits[static_cast<unsigned>(best) | (folded ? 32 : 0)]);
  BitWriter bits(out);
  for (const auto v : u) {
    const auto high = v >> best;
    if (high < kEscape) {
      bits.ones(high);
      bits.put(0, 1);
      bits.put(v, best);
    } else {
      // Here v is at least 24, so n runs from 1 to 64 and n - 1 fits in six bits.
      const int n = std::bit_width(v);
      bits.ones(kEscape);
      bits.put(static_cast<std::uint64_t>(n - 1), 6);
      bits.put(v, n);
    }
  }
  bits.finish();
  return out;
}

std::optional<std::vector<std::int64_t>> unpack_numbers(std::string_view text) {
  std::size_t at = 0;
  const auto counted = get_count(text, at);
  if (!counted) return std::nullopt;
  const auto count = *counted;
  if (at >= text.size()) return std::nullopt;
  const auto head = kDigits.find(text[at++]);
  if (head == std::string_view::npos) return std::nullopt;
  const int k = static_cast<int>(head & 31);
  const bool folded = (head & 32) != 0;
  // Each number takes at least one bit, so a larger count cannot be true; checking first keeps the
  // reserve in proportion to the text.
  if (count > text.size() * 6) return std::nullopt;
  BitReader bits(text, at);
  std::vector<std::int64_t> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t high = 0;
    for (;;) {
      auto b = bits.get(1);
      if (!b) return std::nullopt;
      if (*b == 0) break;
      if (++high == kEscape) break;
    }
    std::uint64_t v = 0;
    if (high == kEscape) {
      auto n = bits.get(6);
      if (!n) return std::nullopt;
      auto whole = bits.get(static_cast<int>(*n) + 1);
      if (!whole) return std::nullopt;
      v = *whole;
    } else {
      auto low = bits.get(k);
      if (!low) return std::nullopt;
      v = (high << k) | *low;
    }
    // Undoes the folding: 3 gives 1 xor -1, which is -2.
    out.push_back(folded ? static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1)
                         : static_cast<std::int64_t>(v));
  }
  if (!bits.at_end()) return std::nullopt;
  return out;
}

// Values must lie from 0 to bound - 1; this is not checked here. {4} with bound 5 gives "BFH".
std::string pack_bounded(const std::vector<std::int64_t>& values, std::uint64_t bound) {
  std::string out;
  put_count(out, values.size());
  put_count(out, bound);
  if (bound == 0) return out;
  const auto [k, u] = bounded_widths(bound);
  BitWriter bits(out);
  for (const auto value : values) {
    const auto v = static_cast<std::uint64_t>(value);
    if (v < u) {
      bits.put(v, k);
    } else {
      // The shifted value's upper k bits are u or more, which tells the reader that one more bit
      // follows: with bound 5, 4 becomes 7, written as 3 and then 1.
      bits.put((v + u) >> 1, k);
      bits.put((v + u) & 1, 1);
    }
  }
  bits.finish();
  return out;
}

std::optional<BoundedNumbers> unpack_bounded(std::string_view text) {
  std::size_t at = 0;
  const auto count = get_count(text, at);
  if (!count) return std::nullopt;
  const auto bound = get_count(text, at);
  // A bound of one spends no bits a number: the count alone is held to the most rows a column has.
  if (!bound || (*bound == 0 && *count > 0) || *count > kMaxBoundedCount) return std::nullopt;
  BoundedNumbers out{*bound, {}};
  if (*bound == 0) {
    if (at != text.size()) return std::nullopt;
    return out;
  }
  const auto [k, u] = bounded_widths(*bound);
  BitReader bits(text, at);
  out.values.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto high = bits.get(k);
    if (!high) return std::nullopt;
    if (*high < u) {
      out.values.push_back(static_cast<std::int64_t>(*high));
      continue;
    }
    auto low = bits.get(1);
    if (!low) return std::nullopt;
    out.values.push_back(static_cast<std::int64_t>(((*high << 1) | *low) - u));
  }
  if (!bits.at_end()) return std::nullopt;
  return out;
}

}  // namespace quillstead::json
