#include "structure/reanchor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

// Bounds the character diff: a larger edit falls back to letters and digits
// or to the proportional mapping, so a save never pays for a long diff.
constexpr std::size_t kMaxEdits = 64;

// Every kByteStride-th character keeps its byte offset, so that the few
// conversions a carry needs decode at most that many characters.
constexpr std::size_t kByteStride = 64;

// A text as characters, with the UTF-16 offset of every character only when
// the text leaves the Basic Multilingual Plane (otherwise the two are the
// same), and the byte offset of every kByteStride-th character. Chapters
// stay far below 4 GiB, so the tables hold 32-bit positions: this runs on
// every save.
struct Measured {
  std::string_view text;
  std::u32string chars;
  std::vector<std::uint32_t> utf16;  // [i]: where character i starts; one past the end
  std::vector<std::uint32_t> bytes;  // [k]: where character k * kByteStride starts
  // The unchanged end of a text measured after another one: its characters
  // from tail_char (at byte tail_byte) on are those of *tail from
  // tail_from_char (at byte tail_from_byte) on, and their byte offsets are
  // read from there; `bytes` stops before tail_char.
  const Measured* tail = nullptr;
  std::size_t tail_char = 0;
  std::size_t tail_byte = 0;
  std::size_t tail_from_char = 0;
  std::size_t tail_from_byte = 0;

  std::uint64_t utf16_of(std::size_t i) const { return utf16.empty() ? i : utf16[i]; }

  std::size_t byte_of(std::size_t i) const {
    if (tail && i >= tail_char)
      return tail->byte_of(i - tail_char + tail_from_char) - tail_from_byte + tail_byte;
    std::size_t pos = bytes[i / kByteStride];
    for (std::size_t k = i / kByteStride * kByteStride; k < i; ++k)
      text::decode_utf8_fast(text, pos);
    return pos;
  }
};

// Writes the two characters of the first six of eight bytes when both are
// well-formed three-byte sequences, as most of a Chinese text is: one test
// of their shape for both, and the same characters decode_utf8_fast gives.
inline bool two_three_byte_chars(const char* bytes, char32_t* out) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  constexpr std::uint64_t kShape = 0x0000C0C0F0C0C0F0ull;
  constexpr std::uint64_t kThreeByteForms = 0x00008080E08080E0ull;
  if ((word & kShape) != kThreeByteForms) return false;
  const auto decode = [](std::uint64_t w) {
    return static_cast<char32_t>(((w & 0x0F) << 12) | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F));
  };
  const char32_t first = decode(word);
  const char32_t second = decode(word >> 24);
  // An overlong form or a surrogate decodes one byte at a time instead.
  const auto malformed = [](char32_t cp) { return (cp < 0x800) | ((cp & 0xF800) == 0xD800); };
  if (malformed(first) | malformed(second)) return false;
  out[0] = first;
  out[1] = second;
  return true;
}

std::optional<std::size_t> char_of_byte(const Measured& m, std::size_t byte);

// How many elements a and b share from their start, at most `limit`, and
// from their ends: whole blocks by memcmp first, as the shared runs of a
// small edit span most of a chapter. Most runs the diff tries end at once,
// so those skip the blocks.
constexpr std::size_t kSameBlockBytes = 256;
template <class C>
std::size_t same_head(const C* a, const C* b, std::size_t limit) {
  constexpr std::size_t kBlock = kSameBlockBytes / sizeof(C);
  if (limit == 0 || a[0] != b[0]) return 0;
  std::size_t i = 0;
  while (i + kBlock <= limit && std::memcmp(a + i, b + i, sizeof(C) * kBlock) == 0) i += kBlock;
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}
template <class C>
std::size_t same_tail(const C* a_end, const C* b_end, std::size_t limit) {
  constexpr std::size_t kBlock = kSameBlockBytes / sizeof(C);
  std::size_t i = 0;
  while (i + kBlock <= limit &&
         std::memcmp(a_end - i - kBlock, b_end - i - kBlock, sizeof(C) * kBlock) == 0)
    i += kBlock;
  while (i < limit &&
         a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)])
    ++i;
  return i;
}

void fill_utf16(Measured& m) {
  m.utf16.reserve(m.chars.size() + 1);
  std::uint32_t units = 0;
  m.utf16.push_back(0);
  for (char32_t cp : m.chars) {
    units += cp >= 0x10000 ? 2 : 1;
    m.utf16.push_back(units);
  }
}

Measured measure(std::string_view text) {
  Measured m;
  m.text = text;
  m.bytes.reserve(text.size() / kByteStride + 2);
  char32_t any = 0;  // an OR of the characters, to tell astral ones
  // Every character takes a byte at least, so the text's size bounds the
  // buffer, which is written in place and never cleared first.
  m.chars.resize_and_overwrite(text.size(), [&](char32_t* out, std::size_t) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      if (n % kByteStride == 0) m.bytes.push_back(static_cast<std::uint32_t>(pos));
      const std::size_t stride_end = n - n % kByteStride + kByteStride;
      while (n < stride_end && pos < text.size()) {
        if (n + 2 <= stride_end && pos + 8 <= text.size() &&
            two_three_byte_chars(text.data() + pos, out + n)) {
          n += 2;
          pos += 6;
          continue;
        }
        const char32_t cp = text::decode_utf8_fast(text, pos);
        any |= cp;
        out[n++] = cp;
      }
    }
    if (n % kByteStride == 0) m.bytes.push_back(static_cast<std::uint32_t>(text.size()));
    return n;
  });
  if (any >= 0x10000) fill_utf16(m);
  return m;
}

// A text measured after `before`, which it mostly equals: the shared head
// and tail are copied from there and only the bytes between are decoded, as
// a save of a small edit asks. Gives what measure(text) gives.
Measured measure_after(const Measured& before, std::string_view text) {
  const std::string_view old = before.text;
  const std::size_t shortest = std::min(old.size(), text.size());
  const std::size_t head_bytes = same_head(old.data(), text.data(), shortest);
  const std::size_t tail_bytes =
      same_tail(old.data() + old.size(), text.data() + text.size(), shortest - head_bytes);

  Measured m;
  m.text = text;
  // A character decodes from at most four bytes, so one that starts four
  // bytes before the first difference decodes the same in both texts.
  std::size_t k = 0;
  while (k + 1 < before.bytes.size() && (k + 1) * kByteStride <= before.chars.size() &&
         before.bytes[k + 1] + 4 <= head_bytes)
    ++k;
  const std::size_t head = k * kByteStride;
  // Room for the whole text first, so that the head is copied only once.
  m.chars.reserve(before.chars.size() + text.size() - shortest);
  m.chars.assign(before.chars.begin(), before.chars.begin() + static_cast<std::ptrdiff_t>(head));
  m.bytes.reserve(before.bytes.size() + (text.size() - shortest) / kByteStride + 1);
  m.bytes.assign(before.bytes.begin(), before.bytes.begin() + static_cast<std::ptrdiff_t>(k));

  bool astral = false;
  std::size_t n = head;
  std::size_t pos = before.bytes[k];
  const std::size_t tail_start = text.size() - tail_bytes;
  // Malformed bytes may start characters differently: give up on the tail after a few tries.
  int tries = 8;
  for (; pos < text.size(); ++n) {
    if (pos >= tail_start && tries > 0) {
      --tries;
      // From a character start in both texts on, the same bytes decode the same.
      if (const auto there = char_of_byte(before, pos - text.size() + old.size())) {
        m.tail = &before;
        m.tail_char = n;
        m.tail_byte = pos;
        m.tail_from_char = *there;
        m.tail_from_byte = pos - text.size() + old.size();
        m.chars.append(before.chars, *there);
        break;
      }
    }
    if (n % kByteStride == 0) m.bytes.push_back(static_cast<std::uint32_t>(pos));
    const char32_t cp = text::decode_utf8_fast(text, pos);
    astral |= cp >= 0x10000;
    m.chars.push_back(cp);
  }
  if (!m.tail && n % kByteStride == 0) m.bytes.push_back(static_cast<std::uint32_t>(text.size()));
  if (!astral && !before.utf16.empty())
    astral = std::ranges::any_of(m.chars, [](char32_t c) { return c >= 0x10000; });
  if (astral) fill_utf16(m);
  return m;
}

// Only a byte where a character starts (or the end) has a character index.
std::optional<std::size_t> char_of_byte(const Measured& m, std::size_t byte) {
  if (m.tail && byte >= m.tail_byte) {
    const auto there = char_of_byte(*m.tail, byte - m.tail_byte + m.tail_from_byte);
    if (!there) return std::nullopt;
    return *there - m.tail_from_char + m.tail_char;
  }
  const auto it = std::upper_bound(m.bytes.begin(), m.bytes.end(), byte);
  const auto k = static_cast<std::size_t>(it - m.bytes.begin()) - 1;  // bytes[0] is 0
  std::size_t index = k * kByteStride;
  std::size_t pos = m.bytes[k];
  for (; pos < byte && index < m.chars.size(); ++index) text::decode_utf8_fast(m.text, pos);
  if (pos != byte) return std::nullopt;
  return index;
}

// Old characters [old_start, old_end) equal the new ones from new_start on.
struct MatchedRun {
  std::size_t old_start, old_end, new_start;
};

// Where an edit of the path leaves the old text, and the diagonal (old
// position minus new position) after it.
struct PathStep {
  std::size_t start;
  std::ptrdiff_t diagonal;
};

struct CharDiff {
  std::vector<PathStep> steps;   // in path order, starting with (0, 0)
  std::vector<MatchedRun> runs;  // in text order
};

// Myers' greedy forward walk with at most kMaxEdits insertions and
// deletions; an insertion wins when both moves reach the same old position.
std::optional<CharDiff> char_edit_path(const std::u32string& a, const std::u32string& b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  const auto max_d = static_cast<std::ptrdiff_t>(kMaxEdits);
  if (n - m > max_d || m - n > max_d) return std::nullopt;
  const std::ptrdiff_t offset = max_d + 1;
  std::vector<std::vector<std::ptrdiff_t>> levels;
  std::vector<std::ptrdiff_t> v(2 * offset + 1, 0);
  const auto snake = [&](std::ptrdiff_t x, std::ptrdiff_t k) {
    const std::ptrdiff_t y = x - k;
    if (x >= n || y >= m) return x;
    return x + static_cast<std::ptrdiff_t>(same_head(
                   a.data() + x, b.data() + y, static_cast<std::size_t>(std::min(n - x, m - y))));
  };
  const auto inserts = [](const std::vector<std::ptrdiff_t>& prev, std::ptrdiff_t k,
                          std::ptrdiff_t d, std::ptrdiff_t off) {
    return k == -d || (k != d && prev[off + k - 1] < prev[off + k + 1]);
  };
  std::optional<std::ptrdiff_t> found;
  for (std::ptrdiff_t d = 0; d <= max_d && !found; ++d) {
    const std::vector<std::ptrdiff_t> prev = v;
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = 0;
      if (d > 0) x = inserts(prev, k, d, offset) ? prev[offset + k + 1] : prev[offset + k - 1] + 1;
      x = snake(x, k);
      v[offset + k] = x;
      if (x >= n && x - k >= m) {
        found = d;
        break;
      }
    }
    levels.push_back(v);
  }
  if (!found) return std::nullopt;

  // Walk back from the end, collecting the edits and the stretches between them.
  CharDiff diff;
  std::vector<PathStep> steps;
  std::vector<MatchedRun> runs;
  std::ptrdiff_t x = n;
  std::ptrdiff_t y = m;
  for (std::ptrdiff_t d = *found; d > 0; --d) {
    const auto& prev = levels[static_cast<std::size_t>(d - 1)];
    const std::ptrdiff_t k = x - y;
    const bool insertion = inserts(prev, k, d, offset);
    const std::ptrdiff_t pk = insertion ? k + 1 : k - 1;
    const std::ptrdiff_t px = prev[offset + pk];
    const std::ptrdiff_t py = px - pk;
    // After the edit the walk stands at (ex, ey), then follows the diagonal.
    const std::ptrdiff_t ex = insertion ? px : px + 1;
    const std::ptrdiff_t ey = insertion ? py + 1 : py;
    if (x > ex)
      runs.push_back({static_cast<std::size_t>(ex), static_cast<std::size_t>(x),
                      static_cast<std::size_t>(ey)});
    steps.push_back({static_cast<std::size_t>(ex), ex - ey});
    x = px;
    y = py;
  }
  if (x > 0) runs.push_back({0, static_cast<std::size_t>(x), 0});
  diff.steps.push_back({0, 0});
  diff.steps.insert(diff.steps.end(), steps.rbegin(), steps.rend());
  diff.runs.assign(runs.rbegin(), runs.rend());
  return diff;
}

std::size_t along_path(const CharDiff& diff, std::size_t x) {
  auto it = std::upper_bound(diff.steps.begin(), diff.steps.end(), x,
                             [](std::size_t value, const PathStep& s) { return value < s.start; });
  const PathStep& step = *std::prev(it);
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) - step.diagonal);
}

// Only an exact hit counts: an offset inside a surrogate pair has no index.
std::optional<std::size_t> char_index(const Measured& m, std::uint64_t offset) {
  if (m.utf16.empty()) {
    if (offset > m.chars.size()) return std::nullopt;
    return static_cast<std::size_t>(offset);
  }
  auto it = std::lower_bound(m.utf16.begin(), m.utf16.end(), offset);
  if (it == m.utf16.end() || *it != offset) return std::nullopt;
  return static_cast<std::size_t>(it - m.utf16.begin());
}

bool is_blank(const std::u32string& chars, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (!text::is_white_space(chars[i])) return false;
  return true;
}

bool has_letter(const std::u32string& chars) {
  return std::ranges::any_of(chars, [](char32_t c) { return text::is_letter_or_digit(c); });
}

bool title_blank(const std::string& title) { return text::trim_white(title).empty(); }

// A text without CR is measured as it is, without a copy.
std::string_view normalized(std::string_view text, std::string& storage) {
  if (text.find('\r') == std::string_view::npos) return text;
  storage = normalize_newlines(text);
  return storage;
}

// Stage i spans bounds[i-1]..bounds[i] (0 and the text's end outside them),
// clamped into a non-decreasing sequence.
std::vector<ChapterStage> rebuild_stages_at(const std::vector<ChapterStage>& old,
                                            std::vector<std::size_t> bounds, const Measured& now) {
  std::size_t floor = 0;
  for (auto& b : bounds) {
    b = std::clamp(b, floor, now.chars.size());
    floor = b;
  }
  std::vector<ChapterStage> out = old;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t from = i == 0 ? 0 : bounds[i - 1];
    const std::size_t to = i + 1 == out.size() ? now.chars.size() : bounds[i];
    out[i].start = now.utf16_of(from);
    out[i].end = now.utf16_of(to);
  }
  return out;
}

std::vector<ChapterMoodSpan> all_spans(const std::vector<ChapterStage>& stages) {
  std::vector<ChapterMoodSpan> spans;
  for (const auto& s : stages) spans.insert(spans.end(), s.moods.begin(), s.moods.end());
  return spans;
}

std::optional<std::vector<ChapterStage>> carry_pure_deletion(
    const std::vector<ChapterStage>& stages, const std::vector<std::size_t>& inner,
    const Measured& before, const Measured& now, std::size_t p, std::size_t q) {
  std::vector<std::size_t> bounds;
  for (std::size_t b : inner) bounds.push_back(b - std::min(b > p ? b - p : 0, q - p));
  auto rebuilt = rebuild_stages_at(stages, bounds, now);
  const std::uint64_t dp = before.utf16_of(p);
  const std::uint64_t dq = before.utf16_of(q);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const auto& was = stages[i];
    if (was.title.empty()) continue;
    const bool overlaps = was.start < dq && was.end > dp;
    const bool opened = was.collapsed == false;
    if (!(overlaps || (opened && was.start == dq))) continue;
    const auto from = char_index(now, rebuilt[i].start);
    const auto to = char_index(now, rebuilt[i].end);
    if (!from || !to || !is_blank(now.chars, *from, *to)) continue;
    // An opened stage that still holds a blank paragraph stays open for writing.
    if (opened && first_whole_paragraph(now.chars, *from, *to)) continue;
    rebuilt[i].collapsed = true;
  }
  std::vector<ChapterMoodSpan> spans;
  const auto shift = [&](std::uint64_t x) { return x - std::min(x > dp ? x - dp : 0, dq - dp); };
  for (auto span : all_spans(stages)) {
    span.start = shift(span.start);
    span.end = shift(span.end);
    if (span.start < span.end) spans.push_back(span);
  }
  fit_mood_spans(rebuilt, std::move(spans));
  return rebuilt;
}

std::vector<std::size_t> significant_positions(const std::u32string& chars) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (text::is_letter_or_digit(chars[i])) out.push_back(i);
  return out;
}

std::optional<std::vector<std::size_t>> map_by_letters(const std::vector<std::size_t>& inner,
                                                       const Measured& before,
                                                       const Measured& now) {
  const auto old_sig = significant_positions(before.chars);
  const auto new_sig = significant_positions(now.chars);
  if (old_sig.size() != new_sig.size()) return std::nullopt;
  for (std::size_t i = 0; i < old_sig.size(); ++i)
    if (before.chars[old_sig[i]] != now.chars[new_sig[i]]) return std::nullopt;
  std::vector<std::size_t> out;
  for (std::size_t b : inner) {
    const auto j = static_cast<std::size_t>(std::lower_bound(old_sig.begin(), old_sig.end(), b) -
                                            old_sig.begin());
    out.push_back(j < new_sig.size() ? new_sig[j] : now.chars.size());
  }
  return out;
}

// Maps one old character span to new characters through the line delta;
// none unless both ends land on character boundaries.
std::optional<std::pair<std::size_t, std::size_t>> through_delta(const text::TextDelta& delta,
                                                                 const Measured& now,
                                                                 std::size_t from_byte,
                                                                 std::size_t to_byte) {
  auto mapped = text::map_span_through_delta(delta, {{from_byte}, {to_byte}});
  if (!mapped) return std::nullopt;
  auto from = char_of_byte(now, mapped->start.value);
  auto to = char_of_byte(now, mapped->end.value);
  if (!from || !to) return std::nullopt;
  return std::pair{*from, *to};
}

// Every span of the stored stages onto the new text: through the matched
// runs of the character diff where they cover it, else through the line
// delta, else as far as the runs reach, else cut at the old lines.
std::optional<std::vector<ChapterMoodSpan>> carry_mood_spans(
    const std::vector<ChapterMoodSpan>& spans, const Measured& before, const Measured& now,
    const CharDiff* diff) {
  std::optional<text::TextDelta> delta;  // built once, only when a span needs it
  std::vector<ChapterMoodSpan> out;
  const auto keep = [&](const ChapterMoodSpan& span, std::size_t from, std::size_t to) {
    if (from >= to) return;
    ChapterMoodSpan carried = span;
    carried.start = now.utf16_of(from);
    carried.end = now.utf16_of(to);
    out.push_back(carried);
  };
  for (const auto& span : spans) {
    const auto a = char_index(before, span.start);
    const auto b = char_index(before, span.end);
    if (!a || !b) return std::nullopt;
    std::optional<std::pair<std::size_t, std::size_t>> partial;
    if (diff) {
      const MatchedRun* first = nullptr;
      const MatchedRun* last = nullptr;
      std::size_t covered = 0;
      for (const auto& run : diff->runs) {
        if (run.old_end <= *a || run.old_start >= *b) continue;
        if (!first) first = &run;
        last = &run;
        covered += std::min(run.old_end, *b) - std::max(run.old_start, *a);
      }
      if (first) {
        const std::size_t from =
            std::max(*a, first->old_start) - first->old_start + first->new_start;
        const std::size_t to = std::min(*b, last->old_end) - last->old_start + last->new_start;
        if (covered == *b - *a) {
          keep(span, from, to);
          continue;
        }
        partial = std::pair{from, to};
      }
    }
    if (!delta) delta = text::text_delta(before.text, now.text, true);
    if (auto whole = through_delta(*delta, now, before.byte_of(*a), before.byte_of(*b))) {
      keep(span, whole->first, whole->second);
      continue;
    }
    if (partial) {
      keep(span, partial->first, partial->second);
      continue;
    }
    const std::size_t from_byte = before.byte_of(*a);
    const std::size_t to_byte = before.byte_of(*b);
    for (const auto& line : delta->old_lines) {
      if (line.start.value >= to_byte) break;
      const std::size_t lo = std::max(line.start.value, from_byte);
      const std::size_t hi = std::min(line.end.value, to_byte);
      if (lo >= hi) continue;
      if (auto piece = through_delta(*delta, now, lo, hi)) keep(span, piece->first, piece->second);
    }
  }
  return out;
}

}  // namespace

std::optional<std::size_t> first_whole_paragraph(std::u32string_view t, std::size_t start,
                                                 std::size_t end) {
  std::size_t c = start;
  if (start != 0 && t[start - 1] != U'\n') {
    const auto lf = t.find(U'\n', start);
    if (lf == std::u32string_view::npos) return std::nullopt;
    c = lf + 1;
  }
  if (c < end) {
    const auto lf = t.find(U'\n', c);
    if (lf != std::u32string_view::npos ? lf + 1 <= end : end == t.size()) return c;
    return std::nullopt;
  }
  if (start == end && end == c && c == t.size() && !t.empty() && t.back() == U'\n') return c;
  return std::nullopt;
}

std::vector<std::uint64_t> utf16_prefix_table(std::string_view text) {
  std::vector<std::uint64_t> table;
  table.reserve(text.size() + 1);
  table.push_back(0);
  for (std::size_t pos = 0; pos < text.size();)
    table.push_back(table.back() + text::utf16_units(text::decode_utf8(text, pos)));
  return table;
}

std::vector<TextPosition> paragraph_spans(std::string_view raw) {
  std::vector<TextPosition> table;
  table.reserve(raw.size() + 1);
  table.push_back({0, 0});
  for (std::size_t pos = 0; pos < raw.size();) {
    const char32_t cp = text::decode_utf8(raw, pos);
    if (cp == U'\r' && pos < raw.size() && raw[pos] == '\n') ++pos;
    table.push_back({pos, table.back().utf16 + text::utf16_units(cp)});
  }
  return table;
}

bool mood_coverage_has_gap(std::string_view text, const std::vector<ChapterStage>& stages,
                           bool titled_only) {
  if (stages.empty()) return !titled_only && text::has_letter_or_digit(text);
  const Measured m = measure(text);
  const auto gap_counts = [&](std::uint64_t from, std::uint64_t to) {
    const auto a = char_index(m, from);
    const auto b = char_index(m, to);
    if (!a || !b || *a > *b) return true;
    for (std::size_t i = *a; i < *b; ++i)
      if (text::is_letter_or_digit(m.chars[i])) return true;
    return false;
  };
  for (const auto& stage : stages) {
    if (titled_only && stage.title.empty()) continue;
    std::uint64_t cursor = stage.start;
    for (const auto& span : stage.moods) {
      if (gap_counts(cursor, span.start)) return true;
      cursor = span.end;
    }
    if (gap_counts(cursor, stage.end)) return true;
  }
  return false;
}

void fit_mood_spans(std::vector<ChapterStage>& stages, std::vector<ChapterMoodSpan> spans) {
  std::ranges::stable_sort(spans, [](const ChapterMoodSpan& a, const ChapterMoodSpan& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const bool single = stages.size() == 1 && title_blank(stages[0].title) && stages[0].start == 0 &&
                      stages[0].end > 0;
  std::size_t skip = 0;
  for (auto& stage : stages) {
    stage.moods.clear();
    while (skip < spans.size() && spans[skip].end <= stage.start) ++skip;
    std::uint64_t cursor = stage.start;
    for (std::size_t j = skip; j < spans.size() && spans[j].start < stage.end; ++j) {
      const ChapterMoodSpan& span = spans[j];
      if (!single && title_blank(stage.title) && span.manual != true) continue;
      ChapterMoodSpan clipped = span;
      clipped.start = std::max(cursor, span.start);
      clipped.end = std::min(span.end, stage.end);
      if (clipped.start < clipped.end) {
        stage.moods.push_back(clipped);
        cursor = clipped.end;
      }
    }
  }
}

namespace {

// The carry between two different texts, both measured, with stages.
std::optional<std::vector<ChapterStage>> carry_measured(const Measured& before, const Measured& now,
                                                        const std::vector<ChapterStage>& stages,
                                                        bool manual) {
  std::vector<std::size_t> inner;
  for (std::size_t i = 1; i < stages.size(); ++i) {
    auto at = char_index(before, stages[i].start);
    if (!at) return std::nullopt;
    inner.push_back(*at);
  }
  const std::size_t old_len = before.chars.size();
  const std::size_t new_len = now.chars.size();
  const std::size_t shortest = std::min(old_len, new_len);
  const std::size_t p = same_head(before.chars.data(), now.chars.data(), shortest);
  const std::size_t s =
      same_tail(before.chars.data() + old_len, now.chars.data() + new_len, shortest - p);
  const std::size_t oe = old_len - s;
  const std::size_t ne = new_len - s;
  if (oe > p && ne == p) return carry_pure_deletion(stages, inner, before, now, p, oe);

  const bool granted = manual || std::ranges::any_of(stages, [](const ChapterStage& st) {
                         return st.collapsed.has_value();
                       });
  if (!granted && !has_letter(now.chars)) return std::nullopt;

  // Empty stages at the very end of a text ending in LF ride on that LF.
  std::vector<bool> at_end(inner.size(), false);
  if (old_len > 0 && before.chars.back() == U'\n') {
    for (std::size_t i = 0; i < inner.size(); ++i)
      if (inner[i] == old_len) {
        inner[i] = old_len - 1;
        at_end[i] = true;
      }
  }

  std::vector<std::size_t> mapped;
  const auto diff = char_edit_path(before.chars, now.chars);
  if (diff) {
    for (std::size_t b : inner) mapped.push_back(along_path(*diff, b));
  } else if (auto by_letters = map_by_letters(inner, before, now)) {
    mapped = std::move(*by_letters);
  } else if (granted) {
    for (std::size_t b : inner) {
      if (b >= oe) {
        mapped.push_back(b + ne - oe);
      } else if (b <= p) {
        mapped.push_back(b);
      } else {
        const auto scaled = static_cast<unsigned __int128>(b - p) * (ne - p) / (oe - p);
        mapped.push_back(p + static_cast<std::size_t>(scaled));
      }
    }
  } else {
    return std::nullopt;
  }

  for (std::size_t i = 0; i < mapped.size(); ++i)
    if (at_end[i] && mapped[i] < new_len && now.chars[mapped[i]] == U'\n') ++mapped[i];

  // Text typed at the start of an opened stage that begins with a paragraph
  // belongs to that stage, not to the one before it.
  if (oe == p && ne > p) {
    const std::uint64_t p16 = before.utf16_of(p);
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i < stages.size() && !k; ++i) {
      if (stages[i].collapsed != false || stages[i].start != p16) continue;
      const auto end = char_index(before, stages[i].end);
      if (end && first_whole_paragraph(before.chars, p, *end) == p) k = i;
    }
    if (k) {
      for (std::size_t l = 0; l < mapped.size(); ++l)
        if (stages[l + 1].start == p16) mapped[l] = l < *k ? p : ne;
    }
  }

  auto spans = carry_mood_spans(all_spans(stages), before, now, diff ? &*diff : nullptr);
  if (!spans) return std::nullopt;
  auto rebuilt = rebuild_stages_at(stages, mapped, now);
  fit_mood_spans(rebuilt, std::move(*spans));
  return rebuilt;
}

}  // namespace

std::optional<std::vector<ChapterStage>> carry_stages_through_delta(
    std::string_view old_text, std::string_view new_text, const std::vector<ChapterStage>& stages,
    bool manual) {
  if (old_text == new_text) return stages;
  if (stages.empty()) return std::vector<ChapterStage>{};
  const Measured before = measure(old_text);
  return carry_measured(before, measure_after(before, new_text), stages, manual);
}

std::optional<std::vector<ChapterStage>> reanchor_stages(std::string_view source_text,
                                                         std::string_view current_text,
                                                         std::string_view stages_json,
                                                         bool manual) {
  std::string source_storage;
  std::string current_storage;
  const std::string_view source = normalized(source_text, source_storage);
  const std::string_view current = normalized(current_text, current_storage);
  // The source is measured once: for the stored list's offsets and for the carry.
  const Measured before = measure(source);
  const MeasuredText boundaries{before.utf16_of(before.chars.size()), [&](std::uint64_t offset) {
                                  return char_index(before, offset).has_value();
                                }};
  auto stages = parse_chapter_stages(source, stages_json, boundaries);
  if (!stages) return std::nullopt;
  if (source == current) return stages;
  if (stages->empty()) return std::vector<ChapterStage>{};
  const Measured now = measure_after(before, current);
  if (auto carried = carry_measured(before, now, *stages, manual)) return carried;
  const bool has_moods =
      std::ranges::any_of(*stages, [](const ChapterStage& s) { return !s.moods.empty(); });
  if (manual || !has_moods) return std::nullopt;
  auto loose = carry_measured(before, now, *stages, true);
  if (!loose) return std::nullopt;
  std::vector<ChapterStage> whole(1);
  whole[0].end = text::utf16_length(current);
  fit_mood_spans(whole, all_spans(*loose));
  if (whole[0].moods.empty()) return std::nullopt;
  return whole;
}

std::optional<std::vector<ChapterStage>> stale_stage_list(std::string_view source_text,
                                                          std::string_view current_text,
                                                          std::string_view stages_json) {
  if (source_text == current_text) return std::nullopt;
  return parse_chapter_stages(normalize_newlines(source_text), stages_json);
}

std::optional<std::vector<MatchedCharRun>> diff_text_chars(std::string_view old_text,
                                                           std::string_view new_text) {
  const Measured before = measure(old_text);
  const Measured now = measure(new_text);
  auto diff = char_edit_path(before.chars, now.chars);
  if (!diff) return std::nullopt;
  std::vector<MatchedCharRun> runs;
  for (const auto& r : diff->runs) runs.push_back({r.old_start, r.old_end, r.new_start});
  return runs;
}

std::optional<std::vector<ChapterMoodSpan>> carry_spans_onto(
    std::string_view old_text, std::string_view new_text,
    const std::vector<ChapterMoodSpan>& spans) {
  const Measured before = measure(old_text);
  const Measured now = measure(new_text);
  const auto diff = char_edit_path(before.chars, now.chars);
  return carry_mood_spans(spans, before, now, diff ? &*diff : nullptr);
}

}  // namespace quillstead::ai::structure
