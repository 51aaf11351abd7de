/*
 * Moves the stored positions of a chapter's used anchors onto a new text. The entry function reads
 * the anchors first, then builds one Carrier, whose line delta, hashes and ambiguity flags serve
 * the whole chapter, and carries the anchors one after another. For an anchor the Carrier settles
 * where the passage stood in the old text, checks that against the bytes, and maps it through the
 * delta or places it inside the changed line. Where that is doubtful, a search for the quote
 * decides between moving, keeping a stale position and recording a removal.
 */
#include "writing/anchor_carry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foreshadow/anchors.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::writing {
namespace {

using foreshadow::AnchorPosition;
using foreshadow::AnchorRow;
using text::ByteRange;

// Anchors that no clue or reveal uses are left where they are.
constexpr std::string_view kUsedAnchorsQuery =
    "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
    "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
    "p.source_hash, p.removed_quote "
    "FROM foreshadow_registry_anchors a "
    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id "
    "WHERE a.chapter_ref = ?1 "
    "AND (EXISTS (SELECT 1 FROM foreshadow_registry_clues c WHERE c.anchor_id = a.id) "
    "OR EXISTS (SELECT 1 FROM foreshadow_registry_reveals r WHERE r.anchor_id = a.id))";

std::string_view slice(std::string_view text, ByteRange r) {
  return text.substr(r.start.value, r.end.value - r.start.value);
}

// Byte length of the common prefix of a and b, whole characters only.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  std::size_t pos = 0;
  while (pos < a.size() && pos < b.size()) {
    std::size_t na = pos;
    std::size_t nb = pos;
    const char32_t ca = text::decode_utf8(a, na);
    const char32_t cb = text::decode_utf8(b, nb);
    // Code point and bytes must both match, so unlike bytes that decode to one value still end the
    // prefix. For "中a" and "中b" the result is 3, the whole first character.
    if (ca != cb || na != nb || a.substr(pos, na - pos) != b.substr(pos, nb - pos)) break;
    pos = na;
  }
  return pos;
}

// Start of the character that ends at `end`, found by stepping back over UTF-8 continuation bytes
// (10xxxxxx); for "中" with `end` 3 it answers 0. `end` must be above zero, which the loop
// condition of common_suffix ensures.
std::size_t char_start_before(std::string_view s, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Byte length of the common suffix, whole characters only, not reaching
// into the first `limit_a` / `limit_b` bytes.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit_a,
                          std::size_t limit_b) {
  std::size_t len = 0;
  while (a.size() - len > limit_a && b.size() - len > limit_b) {
    const std::size_t sa = char_start_before(a, a.size() - len);
    const std::size_t sb = char_start_before(b, b.size() - len);
    const std::size_t wa = a.size() - len - sa;
    // A character can end past the limit and still begin before it, so its start is tested too.
    if (wa != b.size() - len - sb || sa < limit_a || sb < limit_b) break;
    if (a.substr(sa, wa) != b.substr(sb, wa)) break;
    len += wa;
  }
  return len;
}

// State for one replacement of one text. It holds views, not copies, of both texts and of the
// cleared list, so these must outlive it.
class Carrier {
 public:
  Carrier(db::Connection& conn, std::string_view old_text, std::string_view new_text,
          std::optional<std::span<const ClearedAnchor>> cleared)
      : conn_(conn),
        old_(old_text),
        new_(new_text),
        cleared_(cleared),
        old_hash_(foreshadow::anchor_source_hash(old_text)),
        new_hash_(foreshadow::anchor_source_hash(new_text)),
        delta_(text::text_delta(old_text, new_text, false)) {
    find_ambiguous_lines();
  }

  std::expected<void, AppError> carry(const AnchorRow& anchor) {
    // The registered text is back: the passage's own place is live again.
    if (anchor.source_hash == new_hash_) {
      if (auto located = foreshadow::relocate_anchor(anchor, new_offsets(), new_hash_)) {
        return write(anchor, {located->quote, located->start_offset, located->end_offset, new_hash_,
                              std::nullopt});
      }
    }
    std::optional<AnchorPosition> old_location;
    // A stored position counts only if it was taken from this very old text. With a stale one, the
    // registered place stands in only when the anchor was registered on the old text; otherwise
    // only the quote is left to go by.
    if (anchor.position && anchor.position->source_hash == old_hash_) {
      old_location = anchor.position;
    } else if (!anchor.position || anchor.source_hash == old_hash_) {
      if (auto located = foreshadow::relocate_anchor(anchor, old_offsets(), old_hash_)) {
        old_location = AnchorPosition{located->quote, located->start_offset, located->end_offset,
                                      old_hash_, std::nullopt};
      }
    }
    if (!old_location) return fallback(anchor, old_location, std::nullopt, true);

    const auto span = verify(*old_location);
    // A passage recorded as removed has an empty range, so verify refuses it and fallback searches
    // for its removed quote.
    if (is_cleared(anchor, *old_location) || !span) {
      return fallback(anchor, old_location, span, true);
    }

    const std::size_t first_line = line_of(span->start.value);
    std::optional<ByteRange> carried = text::map_span_through_delta(delta_, *span);
    if (carried) {
      const std::size_t last_line = line_of(span->end.value);
      // One ambiguous line is enough to distrust the mapping. A span ending exactly where the next
      // line starts has that line checked too.
      for (std::size_t i = first_line; i <= last_line; ++i) {
        if (ambiguous_[i]) return fallback(anchor, old_location, span, true);
      }
    } else {
      if (span->end.value > delta_.old_lines[first_line].end.value || ambiguous_[first_line]) {
        return fallback(anchor, old_location, span, true);
      }
      const auto counterpart = counterpart_of(first_line);
      if (!counterpart) return fallback(anchor, old_location, span, true);
      carried = place_in_line(*span, old_location->quote, first_line, *counterpart);
    }
    // A blank result means the passage was deleted or replaced, so its old position may not be
    // kept: unless the search finds the quote elsewhere, it is recorded as removed.
    if (text::is_blank(slice(new_, *carried))) {
      return fallback(anchor, old_location, span, false);
    }
    return write(anchor, foreshadow::anchor_position_at(new_, carried->start.value,
                                                        carried->end.value, new_hash_));
  }

 private:
  std::expected<void, AppError> write(const AnchorRow& anchor, const AnchorPosition& position) {
    return foreshadow::write_anchor_position(position, conn_, anchor.id);
  }

  // A repeated line that lost copies: the delta may have paired the wrong one.
  void find_ambiguous_lines() {
    // Copies of each old line's text, first in the old text, then in the new. Lines found only in
    // the new text are not added.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> counts;
    for (const auto& r : delta_.old_lines) ++counts[slice(old_, r)].first;
    for (const auto& r : delta_.new_lines) {
      const auto it = counts.find(slice(new_, r));
      if (it != counts.end()) ++it->second.second;
    }
    ambiguous_.reserve(delta_.old_lines.size());
    for (const auto& r : delta_.old_lines) {
      const auto& [in_old, in_new] = counts[slice(old_, r)];
      // Three copies shrinking to two are ambiguous. Three to none is not, as no copy is left to
      // confuse, nor is two to three, where none was lost.
      ambiguous_.push_back(in_new > 0 && in_new < in_old);
    }
  }

  // Index of the last old line starting at or before `byte`: with lines starting at 0 and 10, byte
  // 9 gives 0 and byte 10 gives 1. Without such a line the subtraction would wrap.
  std::size_t line_of(std::size_t byte) const {
    const auto it = std::ranges::upper_bound(delta_.old_lines, byte, {},
                                             [](const ByteRange& r) { return r.start.value; });
    return static_cast<std::size_t>(it - delta_.old_lines.begin()) - 1;
  }

  // Turns UTF-16 offsets into a byte span, accepted only if the old text there equals the quote.
  // Offsets that do not convert and empty or reversed ranges give nothing.
  std::optional<ByteRange> verify(const AnchorPosition& location) const {
    const auto start = old_offsets().byte_of_units(location.start_offset);
    const auto end = old_offsets().byte_of_units(location.end_offset);
    if (!start || !end || *end <= *start) return std::nullopt;
    const ByteRange span{text::ByteOffset{*start}, text::ByteOffset{*end}};
    if (slice(old_, span) != location.quote) return std::nullopt;
    return span;
  }

  bool is_cleared(const AnchorRow& anchor, const AnchorPosition& location) const {
    if (!cleared_) return false;
    return std::ranges::any_of(*cleared_, [&](const ClearedAnchor& c) {
      return c.id == anchor.id && c.start == location.start_offset && c.quote == location.quote;
    });
  }

  // The new line standing where old line `r` stood: its partner, or the line
  // at the same place of an equally long, wholly unpaired gap.
  std::optional<std::size_t> counterpart_of(std::size_t r) const {
    if (delta_.old_to_new[r]) return delta_.old_to_new[r];
    const std::size_t old_count = delta_.old_lines.size();
    const std::size_t new_count = delta_.new_lines.size();
    std::optional<std::size_t> before;
    for (std::size_t i = r; i-- > 0;) {
      if (delta_.old_to_new[i]) {
        before = i;
        break;
      }
    }
    std::optional<std::size_t> after;
    for (std::size_t i = r + 1; i < old_count; ++i) {
      if (delta_.old_to_new[i]) {
        after = i;
        break;
      }
    }
    // With no pair anywhere nothing bounds the gap, so only a one-line old text may go on, and it
    // then needs a one-line new text.
    if (!before && !after && old_count > 1) return std::nullopt;
    const std::size_t old_lo = before ? *before + 1 : 0;
    const std::size_t old_hi = after ? *after : old_count;
    const std::size_t new_lo = before ? *delta_.old_to_new[*before] + 1 : 0;
    const std::size_t new_hi = after ? *delta_.old_to_new[*after] : new_count;
    // Crossed partners leave no gap between them.
    if (new_hi < new_lo || new_hi - new_lo != old_hi - old_lo) return std::nullopt;
    // A line paired with an old line from elsewhere was moved into the gap, so counting by place
    // would no longer line up.
    for (std::size_t j = new_lo; j < new_hi; ++j) {
      if (delta_.new_to_old[j]) return std::nullopt;
    }
    return new_lo + (r - old_lo);
  }

  // Places an old span of line `r` inside new line `n`: by the quote when it
  // is unique on both lines, else by the unchanged beginning and end.
  ByteRange place_in_line(ByteRange span, std::string_view quote, std::size_t r,
                          std::size_t n) const {
    const std::string_view old_line = slice(old_, delta_.old_lines[r]);
    const std::string_view new_line = slice(new_, delta_.new_lines[n]);
    const std::size_t base = delta_.new_lines[n].start.value;
    const std::size_t qs = span.start.value - delta_.old_lines[r].start.value;
    const std::size_t qe = span.end.value - delta_.old_lines[r].start.value;
    auto at = [&](std::size_t s, std::size_t e) { return ByteRange{{base + s}, {base + e}}; };

    if (!text::is_blank(quote) && foreshadow::find_unique_occurrence(old_line, quote) == qs) {
      if (const auto p = foreshadow::find_unique_occurrence(new_line, quote)) {
        return at(*p, *p + (qe - qs));
      }
    }
    // A trailing carriage return is set aside, so that a changed line ending does not spoil the
    // common suffix.
    const std::size_t lo = old_line.size() - (old_line.ends_with('\r') ? 1 : 0);
    const std::size_t ln = new_line.size() - (new_line.ends_with('\r') ? 1 : 0);
    const std::string_view old_short = old_line.substr(0, lo);
    const std::string_view new_short = new_line.substr(0, ln);
    const std::size_t prefix = common_prefix(old_short, new_short);
    // Both limits are the prefix, so beginning and end cannot overlap: from "aa" to "aaa" the
    // prefix is 2 and the suffix 0.
    const std::size_t suffix = common_suffix(old_short, new_short, prefix, prefix);
    const std::size_t c = std::min(qs, lo);
    const std::size_t z = std::min(qe, lo);
    // Where the unchanged end begins in the old and the new line. From "abcXYdef" to "abcZdef"
    // prefix and suffix are both 3, so `so` is 5 and `sn` is 4.
    const std::size_t so = lo - suffix;
    const std::size_t sn = ln - suffix;
    ByteRange placed;
    if (prefix >= z) {
      placed = at(c, z);
    } else if (c >= so) {
      // Wholly in the unchanged end, so it only shifts: in that example "de" moves from 5..7 to
      // 4..6.
      placed = at(c - so + sn, z - so + sn);
    } else if (cleared_ && prefix <= c && z <= so) {
      placed = at(prefix, prefix);  // the passage itself was replaced
    } else {
      // The span touches the changed middle and stretches over what replaced it: "bcX" at 1..4
      // becomes "bcZ" at 1..4, and "Yde" at 4..7 becomes "Zde" at 3..6.
      placed = at(std::min(c, prefix), (z > so ? z - so : 0) + sn);
    }
    // The old span took in the carriage return, so a non-empty result runs to the end of the new
    // line, with its carriage return if it has one.
    if (qe > lo && placed.end.value > placed.start.value) placed.end.value = base + new_line.size();
    return placed;
  }

  std::expected<void, AppError> fallback(const AnchorRow& anchor,
                                         const std::optional<AnchorPosition>& old_location,
                                         const std::optional<ByteRange>& verified,
                                         bool keep_allowed) {
    const std::optional<AnchorPosition>& reference = old_location ? old_location : anchor.position;
    std::string search;
    // A removed position keeps its text in removed_quote, which is how a passage that comes back
    // is found again.
    if (reference) search = reference->removed_quote ? *reference->removed_quote : reference->quote;
    if (search.empty()) search = anchor.quote;

    const bool at_old = verified && slice(old_, *verified) == search &&
                        foreshadow::find_unique_occurrence(old_, search) == verified->start.value;
    // A quote repeated in the old text is never moved to another copy.
    const bool look = old_.find(search) != std::string_view::npos
                          ? at_old
                          : (text::char_count(search) > 3 || at_old || anchor.unique_quote);
    // A quote the old text lacks is looked for if it is longer than three characters or marked
    // unique, since a shorter match could be chance.
    if (look) {
      if (const auto p = foreshadow::find_unique_occurrence(new_, search)) {
        return write(anchor,
                     foreshadow::anchor_position_at(new_, *p, *p + search.size(), new_hash_));
      }
    }
    if (keep_allowed && (new_.find(search) != std::string_view::npos ||
                         new_.find(anchor.quote) != std::string_view::npos)) {
      // Kept with the old text's hash, so the position goes stale.
      if (old_location && old_location->start_offset < old_location->end_offset) {
        return write(anchor, *old_location);
      }
      // There is no old range worth storing, so the row stays as it was.
      return {};
    }
    const std::uint64_t at = old_location      ? old_location->start_offset
                             : anchor.position ? anchor.position->start_offset
                                               : anchor.start_offset;
    // Recorded as removed: an empty range under the new hash, with the searched text kept. Its
    // place is the last known start, which was not measured in the new text.
    return write(anchor, AnchorPosition{{}, at, at, new_hash_, search});
  }

  db::Connection& conn_;
  std::string_view old_;
  std::string_view new_;
  std::optional<std::span<const ClearedAnchor>> cleared_;
  std::string old_hash_;
  std::string new_hash_;
  text::TextDelta delta_;
  // One flag per old line, under the same index as delta_.old_lines.
  std::vector<bool> ambiguous_;
  // Offsets of both texts convert from marks built once, not from the start
  // for every anchor of the chapter.
  mutable std::optional<foreshadow::Utf16Marks> old_marks_;
  mutable std::optional<foreshadow::Utf16Marks> new_marks_;

  foreshadow::Utf16Text old_offsets() const { return foreshadow::Utf16Text(old_, old_marks_); }
  foreshadow::Utf16Text new_offsets() const { return foreshadow::Utf16Text(new_, new_marks_); }
};

}  // namespace

std::expected<void, AppError> reposition_chapter_anchors(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, std::optional<std::span<const ClearedAnchor>> cleared) {
  // The query is fixed here, so the checks of load_anchor_rows on a query's
  // shape are not needed and its statement can be the connection's own.
  std::expected<std::vector<AnchorRow>, AppError> anchors;
  {
    auto query = db::bound(conn, kUsedAnchorsQuery, chapter_id);
    if (!query) return std::unexpected(query.error());
    anchors = foreshadow::collect_anchor_rows(*query);
  }  // handed back, and so reset, before the carry writes
  if (!anchors) return std::unexpected(anchors.error());
  // Returns before the Carrier hashes and compares both texts.
  if (anchors->empty()) return {};
  Carrier carrier(conn, old_text, new_text, cleared);
  for (const auto& anchor : *anchors) {
    // The first failure ends the loop; positions already written are left to the caller's
    // transaction.
    if (auto r = carrier.carry(anchor); !r) return r;
  }
  return {};
}

}  // namespace quillstead::writing
