// The checks every generated continuation passes before the author sees it:
// its length against the frame's plan, where an over-long text is cut, and
// whether it copies what already stands before the cursor or at the end of
// the previous chapter. Pure functions over their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillstead::guard {

// Prose is measured in visible characters, plot points in non-blank lines.
enum class LengthMode { Chars, Lines };

// Offsets count characters of the joined text (prefix, then the new text).
struct Replay {
  std::uint64_t chars = 0;
  std::string sample;
  std::string against;  // "beforeCursor" or "prevChapter"
  std::uint64_t skip_to = 0;
  std::uint64_t remove_from = 0;
  std::uint64_t remove_to = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  bool operator==(const Replay&) const = default;
};

struct LengthOk {
  bool operator==(const LengthOk&) const = default;
};
struct LengthShort {
  std::uint64_t got = 0;
  std::uint64_t min = 0;
  bool cut_by_limit = false;
  bool operator==(const LengthShort&) const = default;
};
struct LengthLong {
  std::uint64_t got = 0;
  std::uint64_t max = 0;
  bool operator==(const LengthLong&) const = default;
};
using LengthCheck = std::variant<LengthOk, LengthShort, LengthLong>;

struct Guard {
  std::optional<Replay> replay;
  LengthCheck length;
  std::optional<std::uint64_t> cut_at;
  bool operator==(const Guard&) const = default;
};

inline constexpr std::string_view kBeforeCursor = "beforeCursor";
inline constexpr std::string_view kPrevChapter = "prevChapter";

// Only the first this many characters of a text are looked at for replays.
inline constexpr std::size_t kReplayTextLimit = 2500;
// A replay is a run of this many letters and digits found in the reference.
inline constexpr std::size_t kReplayWindow = 8;

struct ReplayReferences {
  std::string_view before_cursor;
  std::string_view prev_chapter;
};

Guard check_continuation_text(LengthMode mode, std::uint64_t minimum, std::uint64_t maximum,
                              std::string_view prefix, std::string_view text, bool cut_by_limit,
                              const ReplayReferences& references);

// `text` against one reference; `label` names the reference in the answer.
std::optional<Replay> replay_guard(std::string_view text, std::string_view reference,
                                   std::string_view label, std::string_view prefix);

struct NormalChar {
  std::size_t index = 0;  // among the text's characters
  char32_t ch = 0;
  bool operator==(const NormalChar&) const = default;
};

// The letters and digits of the first `limit` characters (all without a
// limit), full-width ASCII folded to ASCII and ASCII capitals lowered.
std::vector<NormalChar> normalize_replay_text(std::string_view text,
                                              std::optional<std::size_t> limit = std::nullopt);

}  // namespace quillstead::guard
