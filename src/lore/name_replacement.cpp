#include "lore/name_replacement.h"

#include <algorithm>
#include <cstddef>

namespace quillstead::lore {

namespace {

// Without decoding from the start: the bytes of `from` are checked anyway,
// so a lead byte (or the end) is all a boundary needs here.
bool starts_char(std::string_view text, std::uint64_t at) {
  return at == text.size() ||
         (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// The number of occurrences that end at or before `x`.
std::size_t ended_before(const NameReplacement& r, std::uint64_t x) {
  const std::uint64_t n = r.from.size();
  auto it = std::partition_point(r.positions.begin(), r.positions.end(),
                                 [&](std::uint64_t p) { return p + n <= x; });
  return static_cast<std::size_t>(it - r.positions.begin());
}

}  // namespace

std::optional<std::string> apply_name_replacement(std::string_view text,
                                                  const NameReplacement& replacement) {
  const std::uint64_t n = replacement.from.size();
  if (n == 0 && !replacement.positions.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + replacement.positions.size() * replacement.to.size());
  std::uint64_t cursor = 0;
  for (std::uint64_t p : replacement.positions) {
    if (p > text.size() || n > text.size() - p || p < cursor) return std::nullopt;
    const std::uint64_t e = p + n;
    if (!starts_char(text, p) || !starts_char(text, e)) return std::nullopt;
    if (text.substr(p, n) != replacement.from) return std::nullopt;
    out.append(text.substr(cursor, p - cursor));
    out += replacement.to;
    cursor = e;
  }
  out.append(text.substr(cursor));
  return out;
}

std::uint64_t shift_through_rename(const NameReplacement& replacement, std::uint64_t x) {
  const std::size_t k = ended_before(replacement, x);
  if (k < replacement.positions.size() && replacement.positions[k] < x)
    x = replacement.positions[k];
  // Occurrences before x do not overlap, so x covers k whole copies of `from`.
  return x + k * replacement.to.size() - k * replacement.from.size();
}

bool rename_touches(const NameReplacement& replacement, std::uint64_t a, std::uint64_t b) {
  const std::size_t k = ended_before(replacement, a);
  return k < replacement.positions.size() && replacement.positions[k] < b;
}

}  // namespace quillstead::lore
