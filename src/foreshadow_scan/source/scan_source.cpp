/*
 * Cuts chapters into anchors, parts and windows, and finds the quotes of a reply in them again.
 * split_scan_source takes each chapter through split_anchors and split_parts, which hands every
 * part to place_part to fill the windows. window_parts then turns one window into request parts,
 * source_json writes these out, and find_quote with make_passage leads from a quoted text back to
 * byte and UTF-16 offsets. Request parts point into both the ScanSource and its input chapters, so
 * both must outlive them.
 */
#include "foreshadow_scan/source/scan_source.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>

#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::ai::foreshadow {

namespace {

constexpr bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A line feed counts as a sentence end, so a paragraph without punctuation still closes its
// anchor.
constexpr bool is_terminator(char32_t c) {
  switch (c) {
    case 0x0A:
    case 0x21:
    case 0x2E:
    case 0x3F:
    case 0x2026:
    case 0x3002:
    case 0xFF01:
    case 0xFF1F:
      return true;
    default:
      return false;
  }
}

// These may follow a sentence end without opening a new anchor, so a closing quote or bracket
// stays with its sentence.
constexpr bool is_closing_mark(char32_t c) {
  switch (c) {
    case 0x22:
    case 0x29:
    case 0x2019:
    case 0x201D:
    case 0xFF09:
    case 0x300B:
    case 0x300D:
    case 0x300F:
      return true;
    default:
      return false;
  }
}

// Characters the lenient quote search does not compare.
bool is_insignificant(char32_t c) {
  if (is_space(c)) return true;
  switch (c) {
    case 0x21:
    case 0x22:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2C:
    case 0x2E:
    case 0x3A:
    case 0x3B:
    case 0x3F:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026:
    case 0x3001:
    case 0x3002:
    case 0xFF01:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0C:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
      return true;
    default:
      return c >= 0x300A && c <= 0x300F;
  }
}

constexpr std::uint64_t escaped_char_length(char32_t c) {
  if (c == '\\' || c == '"' || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D)
    return 2;
  if (c < 0x20) return 6;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

std::uint64_t decimal_digits(std::uint64_t n) {
  std::uint64_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Steps over whole characters, so the cut cannot fall inside a UTF-8 sequence.
std::string cut_title(std::string_view title) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kTitleMaxChars && pos < title.size(); ++count) {
    (void)text::decode_utf8_fast(title, pos);
  }
  return std::string(title.substr(0, pos));
}

// Per ASCII character: 1 terminator, 2 white space, 4 closing mark.
constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> table{};
  for (char32_t c = 0; c < 128; ++c) {
    // The bits can combine: a line feed is both terminator and white space, 1 | 2 = 3. Only a
    // class of 0 counts as ordinary text that may open the next anchor.
    table[c] = static_cast<std::uint8_t>((is_terminator(c) ? 1 : 0) | (is_space(c) ? 2 : 0) |
                                         (is_closing_mark(c) ? 4 : 0));
  }
  return table;
}();

// The anchors of one chapter, numbered on from `next_number`, in one pass;
// `visible` gets, per anchor boundary, the characters other than white space
// before it. Answers the chapter's count of such characters.
std::uint64_t split_anchors(std::string_view content, std::uint64_t& next_number,
                            ScanChapter& chapter, std::vector<ScanAnchor>& store,
                            std::vector<std::uint64_t>& visible) {
  // Both lists begin with a 0 for the boundary before the first anchor, so entry k covers anchors
  // 0 to k-1 and a difference of two entries gives any stretch.
  chapter.cost_prefix.assign(1, 0);
  visible.assign(1, 0);
  // About one anchor per short sentence of Chinese text.
  const std::size_t expected = content.size() / 24 + 2;
  chapter.cost_prefix.reserve(expected + 1);
  visible.reserve(expected + 1);
  const std::uint64_t first_number = next_number;
  std::size_t start = 0;
  std::size_t count = 0;
  bool pending_end = false;
  std::uint64_t units = 0;        // UTF-16 units before the current character
  std::uint64_t start_units = 0;  // of the open anchor
  std::uint64_t escaped = 0;      // of the open anchor's text
  std::uint64_t seen = 0;         // visible characters so far
  // Anchor 12 with 40 escaped bytes adds 40 + 2 + 6 = 48 to the running cost. The number's digits
  // count, so the cost depends on the chapters cut before this one.
  auto close = [&](std::size_t end) {
    const std::uint64_t number = next_number++;
    store.push_back(ScanAnchor{start, end, number, start_units});
    chapter.cost_prefix.push_back(chapter.cost_prefix.back() + escaped + decimal_digits(number) +
                                  6);
    visible.push_back(seen);
  };
  // Must run before the current character is counted: units and seen then still describe the text
  // before `at`, which is where the old anchor ends and the new one starts. Anchors therefore
  // adjoin without gaps.
  auto open_at = [&](std::size_t at) {
    close(at);
    start = at;
    count = 0;
    pending_end = false;
    start_units = units;
    escaped = 0;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  const std::size_t size = content.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t at = pos;
    // Most ideographs (U+4000 to U+9FFF): ordinary, three bytes, one unit;
    // a run of them is taken at once, up to the anchor's limit.
    auto ideograph = [&](std::size_t i) {
      const unsigned char b = bytes[i];
      return b >= 0xE4 && b <= 0xE9 && i + 2 < size && (bytes[i + 1] & 0xC0) == 0x80 &&
             (bytes[i + 2] & 0xC0) == 0x80;
    };
    if (ideograph(pos)) {
      if (count == kAnchorMaxChars || pending_end) open_at(at);
      // At least 1, because a full anchor was just closed and count reset; the do loop relies on
      // it.
      const std::size_t room = kAnchorMaxChars - count;
      std::size_t run = 0;
      do {
        pos += 3;
        ++run;
      } while (run < room && pos < size && ideograph(pos));
      count += run;
      escaped += 3 * run;
      units += run;
      seen += run;
      continue;
    }
    const char32_t c = text::decode_utf8_fast(content, pos);
    bool terminator;
    bool space;
    bool ordinary;
    std::uint64_t esc;
    if (c < 0x80) {
      const std::uint8_t k = kAsciiClass[c];
      terminator = (k & 1) != 0;
      space = (k & 2) != 0;
      ordinary = k == 0;
      esc = escaped_char_length(c);
    } else {
      terminator = is_terminator(c);
      space = is_space(c);
      ordinary = !terminator && !space && !is_closing_mark(c);
      // The UTF-8 length; a malformed byte is read as U+FFFD, of three.
      esc = c == 0xFFFD ? 3 : pos - at;
    }
    // After a sentence end, further terminators, spaces and closing marks still join the anchor,
    // and the next ordinary character opens a new one: `Yes!" No` gives `Yes!" ` and `No`. At 110
    // characters the anchor is closed whatever comes next.
    if (count == kAnchorMaxChars || (ordinary && pending_end)) open_at(at);
    escaped += esc;
    ++count;
    if (terminator) pending_end = true;
    // Characters above U+FFFF take a surrogate pair in UTF-16.
    units += c >= 0x10000 ? 2 : 1;
    seen += space ? 0 : 1;
  }
  // A long blank chapter may already have closed anchors at the character limit; they are taken
  // back and their numbers freed for the next chapter.
  if (seen == 0) {
    // Empty or only white space: no anchors at all.
    store.resize(store.size() - (next_number - first_number));
    chapter.cost_prefix.assign(1, 0);
    next_number = first_number;
    return 0;
  }
  // The open anchor holds at least one character here, since open_at is followed by counting the
  // character at its start.
  close(size);
  return seen;
}

// The window list grows by one part: into the last window when it fits.
void place_part(const ScanChapter& chapter, const ScanPart& part,
                std::vector<ScanWindow>& windows) {
  const auto& p = chapter.cost_prefix;
  const std::uint64_t title_cost = json_escaped_length(chapter.title) + 160;
  // Lead-in anchors already in the window through the part before are not charged again, matching
  // source_json, which writes each anchor once. If the last part ends at anchor 20 and this one
  // covers 17 to 40, the charge is p[40] - p[20] plus the title cost.
  if (!windows.empty()) {
    ScanWindow& last = windows.back();
    std::size_t charged = part.first_anchor;
    if (last.parts.back().place == part.place) {
      charged = std::max(charged, last.parts.back().end_anchor);
    }
    const std::uint64_t charge = title_cost + p[part.end_anchor] - p[charged];
    if (last.cost + charge <= kWindowBudget && last.parts.size() < kWindowMaxParts) {
      last.parts.push_back(part);
      last.cost += charge;
      return;
    }
  }
  // A new window accepts its part whatever it costs, and pays for the lead-in anchors too, as
  // nothing before them is shown there.
  windows.push_back(ScanWindow{{part}, title_cost + p[part.end_anchor] - p[part.first_anchor]});
}

// Takes as many anchors as fit the part budget, then starts the next part where this one ended.
// Own anchors never overlap between parts; only the lead-in repeats text.
void split_parts(const ScanChapter& chapter, std::span<const ScanAnchor> anchors,
                 const std::vector<std::uint64_t>& visible, std::size_t place,
                 std::uint64_t& next_number, std::vector<ScanWindow>& windows) {
  const auto& p = chapter.cost_prefix;
  const std::size_t n = anchors.size();
  std::size_t f = 0;
  while (f < n) {
    // The largest e with p[e] <= p[f] + budget; one anchor always fits.
    const auto past = std::upper_bound(p.begin() + static_cast<std::ptrdiff_t>(f) + 1, p.end(),
                                       p[f] + kPartOwnBudget);
    // With p = {0, 5000, 9000, 12000} and f = 0 the limit is 8500, so past is at index 2 and e is
    // 1. From f = 1 the limit is 13500, past is the end and e is 3. The max keeps the loop moving
    // when a single anchor exceeds the budget.
    const std::size_t e = std::max(f + 1, static_cast<std::size_t>(past - p.begin()) - 1);
    const std::size_t own_start = anchors[f].start;
    // A stretch of white space alone makes no part and uses up no part number.
    if (visible[e] == visible[f]) {
      f = e;
      continue;
    }
    std::size_t first = 0;
    // The first part of a chapter has no lead-in. For later ones the lead-in starts at the anchor
    // holding the byte 604 before own_start, taken whole: with own_start 10000 that byte is 9396,
    // and an anchor ending exactly there is left out.
    if (f > 0) {
      const std::size_t from = own_start < kLeadInBytes ? 0 : own_start - kLeadInBytes;
      const auto lead =
          std::upper_bound(anchors.begin(), anchors.begin() + static_cast<std::ptrdiff_t>(f), from,
                           [](std::size_t byte, const ScanAnchor& a) { return byte < a.end; });
      first = static_cast<std::size_t>(lead - anchors.begin());
    }
    place_part(chapter, ScanPart{first, e, next_number++, place, own_start}, windows);
    f = e;
  }
}

}  // namespace

std::uint64_t json_escaped_length(std::string_view text) {
  std::uint64_t length = 0;
  std::size_t pos = 0;
  while (pos < text.size()) length += escaped_char_length(text::decode_utf8_fast(text, pos));
  return length;
}

// Anchor and part numbers run on through the chapters, so a number names one place in the whole
// scan. A blank chapter keeps its entry without parts, so that a place indexes source.chapters and
// the input alike.
ScanSource split_scan_source(std::span<const PickedChapter> chapters) {
  ScanSource source;
  source.input = chapters;
  source.chapters.reserve(chapters.size());
  // Every chapter's anchors in one block: one allocation the size of the
  // whole scan is taken and given back whole, where one per chapter would
  // leave the heap to be grown and trimmed again on every call.
  std::size_t bytes = 0;
  for (const auto& chapter : chapters) bytes += chapter.content.size();
  // About one anchor per short sentence of Chinese text.
  source.anchor_store.reserve(bytes / 24 + 2 * chapters.size());
  std::vector<std::size_t> first_anchor;
  first_anchor.reserve(chapters.size() + 1);
  std::uint64_t anchor_number = 0;
  std::uint64_t part_number = 0;
  std::vector<std::uint64_t> visible;
  for (std::size_t place = 0; place < chapters.size(); ++place) {
    const PickedChapter& input = chapters[place];
    ScanChapter& chapter = source.chapters.emplace_back();
    chapter.title = cut_title(input.title);
    const std::size_t first = source.anchor_store.size();
    first_anchor.push_back(first);
    source.visible_chars +=
        split_anchors(input.content, anchor_number, chapter, source.anchor_store, visible);
    // Good for this pass only: the next chapter's anchors may make the store grow and move. The
    // lasting spans are set after the loop.
    const auto own = std::span<const ScanAnchor>(source.anchor_store).subspan(first);
    if (!own.empty()) split_parts(chapter, own, visible, place, part_number, source.windows);
  }
  // The block no longer moves: each chapter gets its stretch of it.
  first_anchor.push_back(source.anchor_store.size());
  const std::span<const ScanAnchor> all(source.anchor_store);
  for (std::size_t place = 0; place < chapters.size(); ++place)
    source.chapters[place].anchors =
        all.subspan(first_anchor[place], first_anchor[place + 1] - first_anchor[place]);
  // Moving a vector keeps its block, so the chapters' spans stay valid in the caller's hands.
  return source;
}

// An out-of-range window gives an empty list. A cut leaves earlier chapters whole, shortens the
// parts of its own chapter and drops those of later chapters.
std::vector<RequestPart> window_parts(const ScanSource& source, std::size_t window,
                                      std::optional<CutPosition> cut) {
  std::vector<RequestPart> out;
  if (window >= source.windows.size()) return out;
  for (const ScanPart& part : source.windows[window].parts) {
    const ScanChapter& chapter = source.chapters[part.place];
    const PickedChapter& input = source.input[part.place];
    std::size_t end = chapter.anchors[part.end_anchor - 1].end;
    if (cut) {
      if (part.place > cut->place) continue;
      if (part.place == cut->place) end = std::min(end, cut->byte);
    }
    // A part whose own text is cut away or blank is dropped, even if its lead-in would still have
    // text to show.
    if (end <= part.own_start ||
        text::is_blank(
            std::string_view(input.content).substr(part.own_start, end - part.own_start)))
      continue;
    const auto begin = chapter.anchors.begin() + static_cast<std::ptrdiff_t>(part.first_anchor);
    // An anchor that begins before the end is kept even if the cut falls inside it: with anchors
    // 0–50 and 50–90 and a cut at 60, both stay, and source_json trims the second to 10 bytes.
    const auto stop = std::lower_bound(
        begin, chapter.anchors.begin() + static_cast<std::ptrdiff_t>(part.end_anchor), end,
        [](const ScanAnchor& a, std::size_t byte) { return a.start < byte; });
    RequestPart shown;
    shown.part = part;
    shown.chapter = &input;
    // The range is not empty, since the check above left end beyond own_start and the first anchor
    // begins no later than that; taking the address of *begin depends on it.
    shown.anchors = std::span<const ScanAnchor>(&*begin, static_cast<std::size_t>(stop - begin));
    shown.shown = shown.anchors.size();
    shown.title = chapter.title;
    shown.limit = end;
    shown.part_number = part.number;
    shown.chapter_order = part.place + 1;
    out.push_back(shown);
  }
  return out;
}

json::OrderedJson source_json(std::span<const RequestPart> parts) {
  json::OrderedJson out = json::OrderedJson::array();
  std::unordered_set<std::uint64_t> written;
  for (const RequestPart& part : parts) {
    json::OrderedJson anchors = json::OrderedJson::array();
    const std::string_view content = part.chapter->content;
    for (const ScanAnchor& a : part.anchors) {
      // A lead-in anchor already written under an earlier part is skipped here, so a quote from it
      // may belong to text listed under another partId.
      if (!written.insert(a.number).second) continue;
      const std::size_t end = std::min(a.end, part.limit);
      anchors.push_back(json::OrderedJson::array(
          {a.number, std::string(content.substr(a.start, end > a.start ? end - a.start : 0))}));
    }
    json::OrderedJson item = json::OrderedJson::object();
    item["anchors"] = std::move(anchors);
    item["chapterOrder"] = part.chapter_order;
    item["partId"] = part.part_number;
    item["title"] = std::string(part.title);
    out.push_back(std::move(item));
  }
  return out;
}

Passage make_passage(const RequestPart& part, std::size_t start_byte, std::size_t end_byte) {
  const std::string_view content = part.chapter->content;
  Passage passage;
  passage.chapter_title = part.chapter->title;
  passage.chapter_id = part.chapter->id;
  passage.quote = std::string(content.substr(start_byte, end_byte - start_byte));
  passage.place = part.part.place;
  passage.start_byte = start_byte;
  passage.end_byte = end_byte;
  passage.part_number = part.part_number;
  // False for a passage lying wholly in the lead-in, which is the part before's own text.
  passage.ends_in_part = end_byte > part.part.own_start;
  // Anchors are in order and adjoin, so the first one ending after start_byte holds it, unless
  // that byte lies before the first shown anchor.
  const auto holder =
      std::upper_bound(part.anchors.begin(), part.anchors.end(), start_byte,
                       [](std::size_t byte, const ScanAnchor& a) { return byte < a.end; });
  std::uint64_t units = 0;
  if (holder != part.anchors.end() && holder->start <= start_byte) {
    passage.anchor_number = holder->number;
    // Counting from the anchor's stored offset saves walking the chapter from its start.
    units = holder->start_units +
            text::utf16_length(content.substr(holder->start, start_byte - holder->start));
  } else {
    // Outside the shown anchors: counted from the chapter's start.
    if (!part.anchors.empty()) passage.anchor_number = part.anchors.back().number;
    units = text::utf16_length(content.substr(0, start_byte));
  }
  passage.start_offset = units;
  passage.end_offset = units + text::utf16_length(passage.quote);
  return passage;
}

QuoteSearch find_quote(const RequestPart& part, std::size_t search_start, std::size_t search_end,
                       std::string_view quote, bool lenient) {
  const std::string_view content = part.chapter->content;
  search_end = std::min(search_end, content.size());
  // A start beyond the end, or beyond the text once the end is clamped, is a miss and not an
  // error.
  if (search_start > search_end) return std::unexpected(QuoteMiss::NotFound);
  const std::string_view stretch = content.substr(search_start, search_end - search_start);
  if (!quote.empty()) {
    const std::size_t k = stretch.find(quote);
    if (k != std::string_view::npos) {
      // The second search begins one character after the first hit, so overlapping hits count as
      // well: "aa" in "aaa" is ambiguous. An ambiguous exact hit is final and does not go on to
      // the lenient search.
      std::size_t next = k;
      (void)text::decode_utf8_fast(stretch, next);
      if (stretch.find(quote, next) != std::string_view::npos)
        return std::unexpected(QuoteMiss::Ambiguous);
      return make_passage(part, search_start + k, search_start + k + quote.size());
    }
  }
  if (!lenient) return std::unexpected(QuoteMiss::NotFound);

  std::u32string key;
  for (std::size_t pos = 0; pos < quote.size();) {
    const char32_t c = text::decode_utf8_fast(quote, pos);
    if (!is_insignificant(c)) key.push_back(c);
  }
  // One significant character is too little to point at a place.
  if (key.size() < 2) return std::unexpected(QuoteMiss::NotFound);
  // The three lists grow together, so an index into chars leads back to the bytes of that
  // character in the stretch.
  std::u32string chars;
  std::vector<std::size_t> starts;  // byte of each significant character
  std::vector<std::size_t> ends;
  for (std::size_t pos = 0; pos < stretch.size();) {
    const std::size_t at = pos;
    const char32_t c = text::decode_utf8_fast(stretch, pos);
    if (is_insignificant(c)) continue;
    chars.push_back(c);
    starts.push_back(at);
    ends.push_back(pos);
  }
  const std::size_t run = chars.find(key);
  if (run == std::u32string::npos) return std::unexpected(QuoteMiss::NotFound);
  if (chars.find(key, run + 1) != std::u32string::npos)
    return std::unexpected(QuoteMiss::Ambiguous);
  // The passage runs from the first matched character to the last, with the marks between them but
  // not those around: the quote `Go now` finds `Go, now` in `He said: "Go, now!"`.
  std::size_t from = starts[run];
  std::size_t to = ends[run + key.size() - 1];
  // When the quote covers every significant character, the whole stretch is taken without its
  // outer white space, so opening and closing punctuation is kept too.
  if (key.size() == chars.size()) {
    const std::string_view trimmed = text::trim_white(stretch);
    from = static_cast<std::size_t>(trimmed.data() - stretch.data());
    to = from + trimmed.size();
  }
  // Skipped marks and spaces count here, so the found text can be over the limit though the quote
  // was not. An exact hit was answered above without this check.
  if (text::char_count(stretch.substr(from, to - from)) > kPassageMaxChars)
    return std::unexpected(QuoteMiss::NotFound);
  return make_passage(part, search_start + from, search_start + to);
}

}  // namespace quillstead::ai::foreshadow
