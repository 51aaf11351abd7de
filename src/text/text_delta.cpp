#include "text/text_delta.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "text/aho_corasick.h"

namespace quillstead::text {
namespace {

using text::ByteRange;

// Past this many (old, new) candidate pairs the longest increasing sequence
// is taken over lines that occur once in the old middle only, so texts with
// thousands of repeated lines cannot make the patience step quadratic.
constexpr std::size_t kCandidateBudget = 400000;
constexpr std::uint32_t kNone = UINT32_MAX;

// The letters-and-digits test of the Basic Multilingual Plane, computed once:
// loose deltas ask it for every character of both texts, so loops fetch the
// table once and test it inline.
const std::bitset<0x10000>& bmp_letters_and_digits() {
  static const auto table = [] {
    auto t = std::make_unique<std::bitset<0x10000>>();
    for (char32_t cp = 0; cp < 0x10000; ++cp) t->set(cp, text::is_letter_or_digit(cp));
    return t;
  }();
  return *table;
}
using LetterTable = std::bitset<0x10000>;

inline bool is_alnum(const LetterTable& bmp, char32_t cp) {
  if (cp < 0x10000) return bmp[cp];
  return text::is_letter_or_digit(cp);
}

inline char32_t next_char(std::string_view t, std::size_t& pos) {
  return text::decode_utf8_fast(t, pos);
}

// One text cut into lines, with the comparison key of every line. Loose keys
// live one after another in a buffer of their own, which moves with the
// side without moving its bytes; strict keys point into the text.
struct Side {
  std::vector<ByteRange> lines;
  std::vector<std::string_view> keys;
  std::unique_ptr<std::string> loose_keys;
  std::vector<std::size_t> key_start;  // loose: alphanumeric position of the key
  std::vector<std::size_t> key_chars;

  std::string_view raw(std::string_view text, std::size_t i) const {
    return text.substr(lines[i].start.value, lines[i].end.value - lines[i].start.value);
  }
};

Side read_side(std::string_view text, bool loose) {
  Side side;
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    side.lines.push_back({{start}, {end}});
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  const std::size_t n = side.lines.size();
  side.keys.reserve(n);
  if (!loose) {
    for (std::size_t i = 0; i < n; ++i) side.keys.push_back(side.raw(text, i));
    return side;
  }
  side.loose_keys = std::make_unique<std::string>();
  std::string& keys = *side.loose_keys;
  keys.reserve(text.size());
  side.key_start.resize(n);
  side.key_chars.resize(n);
  std::vector<std::size_t> key_offsets(n + 1, 0);
  std::size_t letters = 0;
  const LetterTable& bmp = bmp_letters_and_digits();
  for (std::size_t i = 0; i < n; ++i) {
    side.key_start[i] = letters;
    key_offsets[i] = keys.size();
    std::size_t run = side.lines[i].start.value;  // start of the current letters run
    std::size_t pos = run;
    const std::size_t end = side.lines[i].end.value;
    while (pos < end) {
      const std::size_t at = pos;
      if (is_alnum(bmp, next_char(text, pos))) {
        ++letters;
        continue;
      }
      keys.append(text.substr(run, at - run));
      run = pos;
    }
    keys.append(text.substr(run, end - run));
    side.key_chars[i] = letters - side.key_start[i];
  }
  key_offsets[n] = keys.size();
  const std::string_view all = keys;
  for (std::size_t i = 0; i < n; ++i) {
    side.keys.push_back(all.substr(key_offsets[i], key_offsets[i + 1] - key_offsets[i]));
  }
  return side;
}

// The line that holds byte `pos`, or the last line for a position past them.
std::size_t line_of(const std::vector<ByteRange>& lines, std::size_t pos) {
  const auto it =
      std::ranges::upper_bound(lines, pos, {}, [](const ByteRange& r) { return r.start.value; });
  return static_cast<std::size_t>(it - lines.begin()) - 1;
}

// Letters and digits of the text that end at or before `pos` (`whole`), or
// that start before it. Lines are decoded from their start, as read_side
// does, so both count the same characters.
std::size_t letters_before(std::string_view text, const std::vector<ByteRange>& lines,
                           const std::vector<std::size_t>& key_start, std::size_t pos, bool whole) {
  const std::size_t l = line_of(lines, pos);
  const LetterTable& bmp = bmp_letters_and_digits();
  std::size_t count = key_start[l];
  for (std::size_t at = lines[l].start.value; at < lines[l].end.value;) {
    const std::size_t from = at;
    if (!is_alnum(bmp, next_char(text, at))) continue;
    if (whole ? at > pos : from >= pos) break;
    ++count;
  }
  return count;
}

// The bytes of letter or digit number `index` of the text.
ByteRange nth_letter(std::string_view text, const std::vector<ByteRange>& lines,
                     const std::vector<std::size_t>& key_start, std::size_t index) {
  const auto it = std::ranges::upper_bound(key_start, index);
  const auto l = static_cast<std::size_t>(it - key_start.begin()) - 1;
  std::size_t left = index - key_start[l];
  const LetterTable& bmp = bmp_letters_and_digits();
  for (std::size_t at = lines[l].start.value; at < lines[l].end.value;) {
    const std::size_t from = at;
    if (is_alnum(bmp, next_char(text, at)) && left-- == 0) return {{from}, {at}};
  }
  return lines[l];  // not reached: segments only name letters the text has
}

std::vector<ByteRange> unpaired_runs(const std::vector<ByteRange>& lines,
                                     const std::vector<bool>& paired) {
  std::vector<ByteRange> runs;
  for (std::size_t i = 0; i < lines.size();) {
    if (paired[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < lines.size() && !paired[j + 1]) ++j;
    runs.push_back({lines[i].start, lines[j].end});
    i = j + 1;
  }
  return runs;
}

// Pairs lines of the two middles: old middle positions [0, old_n), new
// middle positions [0, new_n), both relative to the common head.
class MiddleMatcher {
 public:
  MiddleMatcher(const Side& old_side, const Side& new_side, std::size_t head, std::size_t old_n,
                std::size_t new_n)
      : old_n_(old_n), new_n_(new_n) {
    // Keys become small integers, so that every later step is array work.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(old_n + new_n);
    auto id_of = [&](std::string_view key) {
      const auto [it, added] = ids.try_emplace(key, static_cast<std::uint32_t>(ids.size()));
      return it->second;
    };
    old_ids_.resize(old_n);
    new_ids_.resize(new_n);
    for (std::size_t o = 0; o < old_n; ++o) old_ids_[o] = id_of(old_side.keys[head + o]);
    for (std::size_t n = 0; n < new_n; ++n) new_ids_[n] = id_of(new_side.keys[head + n]);
    const std::size_t id_count = ids.size();
    // The old middle's index, key → positions in increasing order (CSR).
    first_.assign(id_count + 1, 0);
    for (const auto id : old_ids_) ++first_[id + 1];
    for (std::size_t k = 0; k < id_count; ++k) first_[k + 1] += first_[k];
    positions_.resize(old_n);
    std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
    for (std::size_t o = 0; o < old_n; ++o)
      positions_[fill[old_ids_[o]]++] = static_cast<std::uint32_t>(o);
    old_partner_.assign(old_n, kNone);
    new_partner_.assign(new_n, kNone);
    queue_head_.assign(id_count, kNone);
    queue_tail_.assign(id_count, kNone);
    queue_next_.assign(old_n, kNone);
  }

  void run() {
    if (old_n_ == 0 || new_n_ == 0) return;
    const auto anchors = patience_anchors();
    std::uint32_t prev_old = 0;  // one past the previous anchor
    std::uint32_t prev_new = 0;
    for (const auto& [o, n] : anchors) {
      fill_gap(prev_old, o, prev_new, n);
      pair(o, n);
      prev_old = o + 1;
      prev_new = n + 1;
    }
    fill_gap(prev_old, static_cast<std::uint32_t>(old_n_), prev_new,
             static_cast<std::uint32_t>(new_n_));
    // Once more over everything: lines that moved across anchors pair too.
    fill_gap(0, static_cast<std::uint32_t>(old_n_), 0, static_cast<std::uint32_t>(new_n_));
  }

  const std::vector<std::uint32_t>& old_partners() const { return old_partner_; }

 private:
  std::size_t count(std::uint32_t id) const { return first_[id + 1] - first_[id]; }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> patience_anchors() const {
    std::size_t candidates = 0;
    bool unique_only = false;
    for (const auto id : new_ids_) {
      candidates += count(id);
      if (candidates > kCandidateBudget) {
        unique_only = true;
        break;
      }
    }
    struct Node {
      std::uint32_t old_pos;
      std::uint32_t new_pos;
      std::int32_t prev;
    };
    std::vector<Node> nodes;
    std::vector<std::int32_t> tops;
    for (std::uint32_t n = 0; n < new_n_; ++n) {
      const auto id = new_ids_[n];
      const std::size_t c = count(id);
      if (c == 0 || (unique_only && c != 1)) continue;
      for (std::size_t k = first_[id + 1]; k-- > first_[id];) {
        const std::uint32_t o = positions_[k];
        const auto it = std::ranges::lower_bound(tops, o, {}, [&](std::int32_t t) {
          return nodes[static_cast<std::size_t>(t)].old_pos;
        });
        const auto p = static_cast<std::size_t>(it - tops.begin());
        if (p < tops.size() && nodes[static_cast<std::size_t>(tops[p])].old_pos == o) continue;
        nodes.push_back({o, n, p > 0 ? tops[p - 1] : -1});
        const auto made = static_cast<std::int32_t>(nodes.size() - 1);
        if (p == tops.size()) {
          tops.push_back(made);
        } else {
          tops[p] = made;
        }
      }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> anchors;
    for (std::int32_t at = tops.empty() ? -1 : tops.back(); at >= 0;
         at = nodes[static_cast<std::size_t>(at)].prev) {
      const auto& node = nodes[static_cast<std::size_t>(at)];
      anchors.emplace_back(node.old_pos, node.new_pos);
    }
    std::ranges::reverse(anchors);
    return anchors;
  }

  void pair(std::uint32_t o, std::uint32_t n) {
    old_partner_[o] = n;
    new_partner_[n] = o;
  }

  // Equal keys of the two ranges pair in order of appearance; each key keeps
  // a queue of its unpaired old lines, threaded through queue_next_.
  void fill_gap(std::uint32_t old_lo, std::uint32_t old_hi, std::uint32_t new_lo,
                std::uint32_t new_hi) {
    if (old_lo >= old_hi || new_lo >= new_hi) return;
    touched_.clear();
    for (std::uint32_t o = old_lo; o < old_hi; ++o) {
      if (old_partner_[o] != kNone) continue;
      const auto id = old_ids_[o];
      queue_next_[o] = kNone;
      if (queue_head_[id] == kNone) {
        queue_head_[id] = o;
        touched_.push_back(id);
      } else {
        queue_next_[queue_tail_[id]] = o;
      }
      queue_tail_[id] = o;
    }
    for (std::uint32_t n = new_lo; n < new_hi; ++n) {
      if (new_partner_[n] != kNone) continue;
      const auto id = new_ids_[n];
      const std::uint32_t o = queue_head_[id];
      if (o == kNone) continue;
      queue_head_[id] = queue_next_[o];
      pair(o, n);
    }
    for (const auto id : touched_) queue_head_[id] = kNone;
  }

  std::size_t old_n_;
  std::size_t new_n_;
  std::vector<std::uint32_t> old_ids_;
  std::vector<std::uint32_t> new_ids_;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> positions_;
  std::vector<std::uint32_t> old_partner_;
  std::vector<std::uint32_t> new_partner_;
  std::vector<std::uint32_t> queue_head_;
  std::vector<std::uint32_t> queue_tail_;
  std::vector<std::uint32_t> queue_next_;
  std::vector<std::uint32_t> touched_;
};

// Pieces of unpaired old lines that reappear as whole new lines (a line split
// in two, two lines merged), found with one matcher over the new lines' keys.
void add_moved_fragments(const Side& old_side, const Side& new_side, const TextDelta& delta,
                         std::vector<bool>& covered, std::vector<AlnumSegment>& segments) {
  const std::size_t old_count = old_side.lines.size();
  bool any_unpaired = false;
  for (std::size_t i = 0; i < old_count && !any_unpaired; ++i) {
    any_unpaired = !delta.old_to_new[i] && old_side.key_chars[i] > 0;
  }
  if (!any_unpaired) return;
  std::vector<std::string> patterns;
  std::vector<std::vector<std::size_t>> queues;
  std::unordered_map<std::string_view, std::size_t> pattern_of;
  for (std::size_t j = 0; j < new_side.lines.size(); ++j) {
    if (covered[j]) continue;
    const auto [it, added] = pattern_of.try_emplace(new_side.keys[j], patterns.size());
    if (added) {
      patterns.emplace_back(new_side.keys[j]);
      queues.emplace_back();
    }
    queues[it->second].push_back(j);
  }
  if (patterns.empty()) return;
  // One uncovered line, the usual edit of one paragraph, needs no automaton:
  // its leftmost non-overlapping occurrences are what a search finds.
  std::optional<text::AhoCorasick> matcher;
  if (patterns.size() > 1) matcher.emplace(patterns);
  const auto matches = [&](std::string_view buffer) {
    if (matcher) return matcher->find_leftmost_longest(buffer);
    std::vector<text::AhoCorasick::Match> out;
    const std::string_view pattern = patterns[0];
    for (std::size_t at = buffer.find(pattern); at != std::string_view::npos;
         at = buffer.find(pattern, at + pattern.size())) {
      out.push_back({0, at, at + pattern.size()});
    }
    return out;
  };
  std::vector<std::size_t> queue_front(queues.size(), 0);

  std::string buffer;
  std::size_t run_start = 0;
  bool in_run = false;
  auto scan = [&] {
    std::size_t byte = 0;
    std::size_t chars = 0;
    auto advance_to = [&](std::size_t target) {
      for (; byte < target; ++byte) {
        if ((static_cast<unsigned char>(buffer[byte]) & 0xC0) != 0x80) ++chars;
      }
      return chars;
    };
    for (const auto& match : matches(buffer)) {
      const std::size_t first = advance_to(match.start);
      const std::size_t last = advance_to(match.end);
      auto& front = queue_front[match.pattern];
      if (front == queues[match.pattern].size()) continue;
      const std::size_t j = queues[match.pattern][front++];
      covered[j] = true;
      segments.push_back({run_start + first, run_start + last, new_side.key_start[j]});
    }
  };
  for (std::size_t i = 0; i <= old_count; ++i) {
    const bool paired = i == old_count || delta.old_to_new[i].has_value();
    if (!paired) {
      if (!in_run) {
        in_run = true;
        run_start = old_side.key_start[i];
        buffer.clear();
      }
      buffer.append(old_side.keys[i]);
      continue;
    }
    if (in_run && !buffer.empty()) scan();
    in_run = false;
  }
}

}  // namespace

std::string keep_alphanumeric(std::string_view text) {
  const LetterTable& bmp = bmp_letters_and_digits();
  std::string out;
  out.reserve(text.size());
  // Whole runs of kept characters at a time, not one append per character.
  std::size_t run = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_alnum(bmp, next_char(text, pos))) {
      out.append(text.substr(run, at - run));
      run = pos;
    }
  }
  out.append(text.substr(run));
  return out;
}

namespace {

// The bytes keep_alphanumeric keeps, a run of kept characters at a time.
class AlnumRuns {
 public:
  explicit AlnumRuns(std::string_view text) : text_(text), bmp_(bmp_letters_and_digits()) {}
  // The next run, empty once the text is through.
  std::string_view next() {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const std::size_t at = pos_;
      if (is_alnum(bmp_, next_char(text_, pos_))) continue;
      if (at > start) return text_.substr(start, at - start);
      start = pos_;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string_view text_;
  const LetterTable& bmp_;
  std::size_t pos_ = 0;
};

}  // namespace

namespace {

bool continues(std::string_view t, std::size_t i) {
  return (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80;
}

// Cuts the bytes both texts share at their start and end, at bytes that are
// no continuation bytes: those start a character in either text, and what
// lies on each side of one decodes as it does in the whole text.
// Bytes equal at the start of both, and at their ends, eight at a time:
// an edited chapter and its baseline share nearly all their bytes.
std::size_t shared_head(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t shared_tail(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, ea - i - 8, 8);
    std::memcpy(&y, eb - i - 8, 8);
    if (x != y) break;
  }
  while (i < n &&
         ea[-1 - static_cast<std::ptrdiff_t>(i)] == eb[-1 - static_cast<std::ptrdiff_t>(i)])
    ++i;
  return i;
}

void cut_shared_ends(std::string_view& a, std::string_view& b) {
  std::size_t head = shared_head(a, b);
  if (head > 0) {
    --head;
    while (head > 0 && continues(a, head)) --head;
  }
  a.remove_prefix(head);
  b.remove_prefix(head);
  const std::size_t tail = shared_tail(a, b);
  std::size_t from = a.size() - tail;
  while (from < a.size() && continues(a, from)) ++from;
  if (from == a.size()) return;
  b.remove_suffix(a.size() - from);
  a.remove_suffix(a.size() - from);
}

}  // namespace

bool same_alphanumeric(std::string_view a, std::string_view b) {
  if (a == b) return true;
  cut_shared_ends(a, b);
  AlnumRuns left(a);
  AlnumRuns right(b);
  std::string_view l = left.next();
  std::string_view r = right.next();
  // The runs of the two sides end at different places; what counts is the
  // bytes one after another.
  while (!l.empty() && !r.empty()) {
    const std::size_t n = std::min(l.size(), r.size());
    if (l.substr(0, n) != r.substr(0, n)) return false;
    l.remove_prefix(n);
    r.remove_prefix(n);
    if (l.empty()) l = left.next();
    if (r.empty()) r = right.next();
  }
  return l.empty() && r.empty();
}

namespace {

TextDelta compute_text_delta(std::string_view old_text, std::string_view new_text, bool loose) {
  Side old_side = read_side(old_text, loose);
  Side new_side = read_side(new_text, loose);
  const std::size_t old_count = old_side.lines.size();
  const std::size_t new_count = new_side.lines.size();

  std::size_t head = 0;
  while (head < old_count && head < new_count && old_side.keys[head] == new_side.keys[head]) ++head;
  std::size_t tail = 0;
  while (head + tail < old_count && head + tail < new_count &&
         old_side.keys[old_count - 1 - tail] == new_side.keys[new_count - 1 - tail]) {
    ++tail;
  }

  TextDelta delta;
  delta.old_to_new.assign(old_count, std::nullopt);
  delta.new_to_old.assign(new_count, std::nullopt);
  auto pair = [&](std::size_t o, std::size_t n) {
    delta.old_to_new[o] = n;
    delta.new_to_old[n] = o;
  };

  const std::size_t old_mid = old_count - head - tail;
  const std::size_t new_mid = new_count - head - tail;
  MiddleMatcher middle(old_side, new_side, head, old_mid, new_mid);
  middle.run();
  for (std::size_t o = 0; o < old_mid; ++o) {
    if (const auto n = middle.old_partners()[o]; n != kNone) pair(head + o, head + n);
  }
  for (std::size_t i = 0; i < head; ++i) pair(i, i);
  for (std::size_t k = 1; k <= tail; ++k) pair(old_count - k, new_count - k);

  delta.old_unchanged.assign(old_count, false);
  for (std::size_t i = 0; i < old_count; ++i) {
    const auto j = delta.old_to_new[i];
    delta.old_unchanged[i] =
        j && (!loose || old_side.raw(old_text, i) == new_side.raw(new_text, *j));
  }

  std::vector<bool> old_paired(old_count);
  for (std::size_t i = 0; i < old_count; ++i) old_paired[i] = delta.old_to_new[i].has_value();
  std::vector<bool> new_covered(new_count);
  for (std::size_t j = 0; j < new_count; ++j) new_covered[j] = delta.new_to_old[j].has_value();

  if (loose) {
    for (std::size_t j = 0; j < new_count; ++j) {
      if (new_side.key_chars[j] == 0) new_covered[j] = true;
    }
    std::vector<AlnumSegment> segments;
    for (std::size_t i = 0; i < old_count; ++i) {
      const auto j = delta.old_to_new[i];
      if (!j || old_side.key_chars[i] == 0) continue;
      segments.push_back({old_side.key_start[i], old_side.key_start[i] + old_side.key_chars[i],
                          new_side.key_start[*j]});
    }
    add_moved_fragments(old_side, new_side, delta, new_covered, segments);
    std::ranges::sort(segments, {}, &AlnumSegment::old_start);
    delta.alnum_map = AlnumMap{old_text, new_text, std::move(old_side.key_start),
                               std::move(new_side.key_start), std::move(segments)};
  }

  delta.old_changed = unpaired_runs(old_side.lines, old_paired);
  delta.new_changed = unpaired_runs(new_side.lines, new_covered);
  delta.old_lines = std::move(old_side.lines);
  delta.new_lines = std::move(new_side.lines);
  return delta;
}

}  // namespace

struct DeltaMemo::Store {
  struct Entry {
    std::string old_text;
    std::string new_text;
    bool loose = false;
    TextDelta delta;
  };
  std::unordered_multimap<std::size_t, Entry> entries;
  std::size_t kept = 0;
  std::size_t limit = 0;
};

namespace {

thread_local DeltaMemo::Store* active_memo = nullptr;

std::size_t memo_key(std::string_view old_text, std::string_view new_text, bool loose) {
  const std::hash<std::string_view> hash;
  return hash(old_text) * 31 + hash(new_text) * 2 + (loose ? 1 : 0);
}

// The copy refers to the caller's texts, never to the kept ones.
TextDelta delta_for(const TextDelta& kept, std::string_view old_text, std::string_view new_text) {
  TextDelta out = kept;
  if (out.alnum_map) {
    out.alnum_map->old_text = old_text;
    out.alnum_map->new_text = new_text;
  }
  return out;
}

}  // namespace

// An inner memo stands in for the outer one and frees what it kept itself.
DeltaMemo::DeltaMemo(std::size_t kept_bytes)
    : store_(std::make_unique<Store>()), previous_(active_memo) {
  store_->limit = kept_bytes;
  active_memo = store_.get();
}

DeltaMemo::~DeltaMemo() { active_memo = previous_; }

TextDelta text_delta(std::string_view old_text, std::string_view new_text, bool loose) {
  DeltaMemo::Store* memo = active_memo;
  if (!memo || old_text.empty()) return compute_text_delta(old_text, new_text, loose);
  const std::size_t key = memo_key(old_text, new_text, loose);
  const auto [first, last] = memo->entries.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const auto& e = it->second;
    if (e.loose == loose && e.old_text == old_text && e.new_text == new_text)
      return delta_for(e.delta, old_text, new_text);
  }
  TextDelta delta = compute_text_delta(old_text, new_text, loose);
  const std::size_t bytes = old_text.size() + new_text.size();
  if (memo->kept + bytes <= memo->limit) {
    memo->kept += bytes;
    memo->entries.emplace(
        key, DeltaMemo::Store::Entry{std::string(old_text), std::string(new_text), loose, delta});
  }
  return delta;
}

std::optional<ByteRange> map_span_through_delta(const TextDelta& delta, ByteRange span) {
  const std::size_t start = span.start.value;
  const std::size_t end = span.end.value;
  const auto& lines = delta.old_lines;
  if (end >= start && !lines.empty()) {
    const std::size_t d = line_of(lines, start);
    const std::size_t e = line_of(lines, end);
    bool whole_block = start <= lines[d].end.value && end <= lines[e].end.value &&
                       delta.old_unchanged[d] && delta.old_unchanged[e] &&
                       delta.old_to_new[d].has_value();
    const std::size_t h = whole_block ? *delta.old_to_new[d] : 0;
    for (std::size_t i = d; whole_block && i <= e; ++i) {
      whole_block = delta.old_to_new[i] == h + (i - d);
    }
    if (whole_block) {
      const auto& first = delta.new_lines[h];
      const auto& last = delta.new_lines[h + (e - d)];
      return ByteRange{{first.start.value + (start - lines[d].start.value)},
                       {last.start.value + (end - lines[e].start.value)}};
    }
  }
  if (!delta.alnum_map) return std::nullopt;
  const auto& map = *delta.alnum_map;
  const std::size_t first = letters_before(map.old_text, lines, map.old_key_start, start, true);
  const std::size_t last = letters_before(map.old_text, lines, map.old_key_start, end, false);
  if (first >= last) return std::nullopt;
  auto seg = std::ranges::partition_point(
      map.segments, [&](const AlnumSegment& s) { return s.old_end <= first; });
  if (seg == map.segments.end() || seg->old_start > first) return std::nullopt;
  const std::size_t new_first = first - seg->old_start + seg->new_start;
  std::size_t covered = std::min(seg->old_end, last);
  std::size_t new_last = new_first + (covered - first);
  while (last > seg->old_end) {
    ++seg;
    if (seg == map.segments.end() || seg->old_start != covered || seg->new_start != new_last) {
      return std::nullopt;
    }
    const std::size_t next = std::min(seg->old_end, last);
    new_last += next - covered;
    covered = next;
  }
  return ByteRange{nth_letter(map.new_text, delta.new_lines, map.new_key_start, new_first).start,
                   nth_letter(map.new_text, delta.new_lines, map.new_key_start, new_last - 1).end};
}

}  // namespace quillstead::text
