// One rename edit of a chapter text, and the rules that carry byte offsets
// of the text before the edit onto the text after it. Pure functions; every
// offset counts UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::lore {

// The occurrences of `from` that a rename replaces by `to`. `positions` are
// byte offsets in the text before the edit, each the start of an occurrence
// of `from`, ascending and not overlapping.
struct NameReplacement {
  std::vector<std::uint64_t> positions{};
  std::string from{};
  std::string to{};
  bool operator==(const NameReplacement&) const = default;
};

// The text with every listed occurrence replaced, or none when a position
// does not hold `from` on character boundaries, runs past the text or
// overlaps the one before it. No positions: a copy of the text.
std::optional<std::string> apply_name_replacement(std::string_view text,
                                                  const NameReplacement& replacement);

// The offset `x` of the text before the edit carried onto the text after it:
// unchanged before every occurrence, moved by the length difference for each
// occurrence ending at or before it, and an offset strictly inside an
// occurrence lands on the start of the replacing name.
std::uint64_t shift_through_rename(const NameReplacement& replacement, std::uint64_t x);

// True when a replaced occurrence overlaps the byte range [a, b).
bool rename_touches(const NameReplacement& replacement, std::uint64_t a, std::uint64_t b);

}  // namespace quillstead::lore
