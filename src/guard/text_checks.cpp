/*
 * Measures a continuation together with the text before it, and looks for passages it copies from
 * a reference. The length is judged on prefix and text joined, in characters or in lines, and an
 * over-long result also gets a cut position. The replay search runs on the new text alone: text
 * and reference are reduced to bare letters and digits, the reference's windows go into a hash
 * table, and the text's windows are looked up in it. Each kept character remembers its original
 * index, so matches can be turned back into offsets of the joined text.
 */
#include "guard/text_checks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::guard {
namespace {

bool is_sentence_end(char32_t c) {
  return c == U'。' || c == U'！' || c == U'？' || c == U'.' || c == U'!' || c == U'?';
}

// Pieces split at "\n", without the empty piece after a final newline.
std::uint64_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  auto breaks = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? breaks : breaks + 1;
}

// Too long means any excess over `maximum`. Too short depends on the cause: a text stopped by the
// limit is short as soon as it misses `minimum`, any other only below 60 percent of it. With a
// minimum of 1000, 599 characters are short and 600 pass.
Guard check_chars(std::uint64_t minimum, std::uint64_t maximum, std::string_view joined,
                  bool cut_by_limit) {
  Guard guard;
  const auto got = static_cast<std::uint64_t>(text::count_visible_chars(joined));
  if (got > maximum) {
    guard.length = LengthLong{got, maximum};
    std::uint64_t visible = 0;
    std::uint64_t index = 0;
    std::optional<std::uint64_t> sentence_end;
    // `index` counts all characters, `visible` only those that are not white space. The loop stops
    // on the first visible character too many, and the cut goes after the last sentence end before
    // it, or right there if there was none. With a maximum of 5, "ab。cdef" stops at index 5 and is
    // cut at 3.
    for (std::size_t pos = 0; pos < joined.size(); ++index) {
      const char32_t c = text::decode_utf8_fast(joined, pos);
      if (!text::is_white_space(c) && ++visible > maximum) break;
      if (is_sentence_end(c)) sentence_end = index + 1;
    }
    guard.cut_at = sentence_end.value_or(index);
  } else if (cut_by_limit && got < minimum) {
    guard.length = LengthShort{got, minimum, true};
  } else if (10 * got < 6 * minimum) {
    guard.length = LengthShort{got, minimum, false};
  }
  return guard;
}

Guard check_lines(std::uint64_t minimum, std::uint64_t maximum, std::string_view joined,
                  bool cut_by_limit) {
  Guard guard;
  std::uint64_t got = 0;
  std::uint64_t chars_before = 0;  // characters before the current line
  std::optional<std::uint64_t> cut;
  std::size_t start = 0;
  while (start < joined.size()) {
    const auto end = std::min(joined.find('\n', start), joined.size());
    const auto line = joined.substr(start, end - start);
    // The cut is the start of the first non-blank line too many; counting goes on so that `got` is
    // the full number. With a maximum of 2, "ab\n\ncd\nef" is cut at 7, just before "ef".
    if (!text::is_blank(line) && ++got == maximum + 1) cut = chars_before;
    chars_before += text::char_count(line) + 1;
    start = end + 1;
  }
  if (got > maximum) {
    guard.length = LengthLong{got, maximum};
    guard.cut_at = cut;
  } else if (got < minimum) {
    guard.length = LengthShort{got, minimum, cut_by_limit};
  }
  return guard;
}

// The windows of a reference, in an open-addressed table of their start
// positions; the hash is seeded once per process.
class WindowSet {
 public:
  // Keeps a reference to `chars`, which must outlive the set. A reference shorter than one window
  // leaves the table empty, and contains() then answers false.
  explicit WindowSet(const std::vector<char32_t>& chars) : chars_(chars) {
    if (chars.size() < kReplayWindow) return;
    const auto windows = chars.size() - kReplayWindow + 1;
    // A power of two lets the mask replace a modulo. At least twice as many slots as windows means
    // that a free slot always ends the probing: 100 windows get 256 slots.
    slots_.assign(std::bit_ceil(windows * 2), kEmpty);
    mask_ = slots_.size() - 1;
    for (std::size_t i = 0; i < windows; ++i) {
      auto slot = hash(&chars[i]) & mask_;
      while (slots_[slot] != kEmpty && !same(slots_[slot], &chars[i])) slot = (slot + 1) & mask_;
      // A window that occurs again finds its first copy and is not stored twice.
      if (slots_[slot] == kEmpty) slots_[slot] = static_cast<std::uint32_t>(i);
    }
  }

  bool contains(const char32_t* window) const {
    if (slots_.empty()) return false;
    for (auto slot = hash(window) & mask_; slots_[slot] != kEmpty; slot = (slot + 1) & mask_)
      if (same(slots_[slot], window)) return true;
    return false;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  static std::uint64_t seed() {
    static const std::uint64_t value = [] {
      std::random_device device;
      return (std::uint64_t{device()} << 32) ^ device();
    }();
    return value;
  }

  static std::size_t hash(const char32_t* window) {
    std::uint64_t h = seed();
    for (std::size_t i = 0; i < kReplayWindow; ++i) {
      h ^= window[i];
      h *= 0x9E3779B97F4A7C15ULL;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }

  bool same(std::uint32_t start, const char32_t* window) const {
    return std::memcmp(&chars_[start], window, kReplayWindow * sizeof(char32_t)) == 0;
  }

  const std::vector<char32_t>& chars_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

std::vector<char32_t> chars_of(const std::vector<NormalChar>& normal) {
  std::vector<char32_t> out(normal.size());
  for (std::size_t i = 0; i < normal.size(); ++i) out[i] = normal[i].ch;
  return out;
}

}  // namespace

std::vector<NormalChar> normalize_replay_text(std::string_view text,
                                              std::optional<std::size_t> limit) {
  std::vector<NormalChar> out;
  std::size_t index = 0;
  // `index` advances for dropped characters too, so it stays a position in the original text, and
  // `limit` counts original characters, not kept ones.
  for (std::size_t pos = 0; pos < text.size() && (!limit || index < *limit); ++index) {
    char32_t c = text::decode_utf8_fast(text, pos);
    // Folding comes before the other two steps so that a full-width capital is lowered as well:
    // U+FF21 becomes "A", then "a".
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (!text::is_letter_or_digit(c)) continue;
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    out.push_back({index, c});
  }
  return out;
}

std::optional<Replay> replay_guard(std::string_view text, std::string_view reference,
                                   std::string_view label, std::string_view prefix) {
  const auto normal = normalize_replay_text(text, kReplayTextLimit);
  const auto n = normal.size();
  if (n < kReplayWindow) return std::nullopt;
  const auto reference_chars = chars_of(normalize_replay_text(reference));
  const WindowSet windows(reference_chars);
  const auto chars = chars_of(normal);

  std::vector<bool> marked(n, false);
  // Overlapping windows mark their union: ten shared characters in a row give three windows and
  // ten marks.
  for (std::size_t i = 0; i + kReplayWindow <= n; ++i)
    if (windows.contains(&chars[i])) std::fill_n(marked.begin() + i, kReplayWindow, true);

  std::uint64_t matched = 0;
  std::size_t longest = 0;
  std::size_t run = 0;
  for (bool m : marked) {
    run = m ? run + 1 : 0;
    matched += m;
    longest = std::max(longest, run);
  }
  // A match counts with 80 marked characters in a row or with 35 percent of the text marked. Of
  // 200 kept characters, 70 scattered marks are enough and 69 are not. Past this line at least one
  // range exists, which the front() calls below rely on.
  if (matched == 0 || (longest < 80 && matched * 100 < n * 35)) return std::nullopt;

  const auto p = static_cast<std::uint64_t>(text::char_count(prefix));
  Replay replay;
  for (std::size_t j = 0; j < n;) {
    if (!marked[j]) {
      ++j;
      continue;
    }
    auto l = j;
    while (l < n && marked[l]) ++l;
    const std::uint64_t start = p + normal[j].index;
    // The end is exclusive and reaches to the next unmarked letter or digit, so punctuation after
    // the copy belongs to the range. After a prefix of 100 characters, eight copied characters, a
    // comma and a new word at the start of the text give 100 to 109.
    const std::uint64_t end = p + (l < n ? normal[l].index : normal[l - 1].index + 1);
    replay.ranges.emplace_back(start, end);
    j = l;
  }
  replay.remove_from = replay.ranges.front().first;
  replay.remove_to = replay.ranges.front().second;

  // Back to offsets within `text`, since the walk below does not include the prefix. It takes up
  // to 20 original characters as the sample and counts line breaks only up to the end of the first
  // range.
  const auto from = replay.remove_from - p;
  const auto to = replay.remove_to - p;
  std::uint64_t index = 0;
  std::uint64_t breaks = 0;
  for (std::size_t pos = 0; pos < text.size() && index < std::max(to, from + 20); ++index) {
    const auto at = pos;
    const char32_t c = text::decode_utf8_fast(text, pos);
    if (index < to && c == U'\n') ++breaks;
    if (index >= from && index < from + 20) replay.sample.append(text.substr(at, pos - at));
  }
  replay.skip_to = line_count(prefix) + breaks;
  replay.chars = matched;
  replay.against = std::string(label);
  return replay;
}

Guard check_continuation_text(LengthMode mode, std::uint64_t minimum, std::uint64_t maximum,
                              std::string_view prefix, std::string_view text, bool cut_by_limit,
                              const ReplayReferences& references) {
  std::string joined;
  joined.reserve(prefix.size() + text.size());
  joined.append(prefix).append(text);
  // Line mode returns here, so plot points are never searched for replays.
  if (mode == LengthMode::Lines) return check_lines(minimum, maximum, joined, cut_by_limit);
  auto guard = check_chars(minimum, maximum, joined, cut_by_limit);
  guard.replay = replay_guard(text, references.before_cursor, kBeforeCursor, prefix);
  // The previous chapter is searched only when nothing was found before the cursor, so a guard
  // reports one source at most.
  if (!guard.replay)
    guard.replay = replay_guard(text, references.prev_chapter, kPrevChapter, prefix);
  return guard;
}

}  // namespace quillstead::guard
