/*
 * Carries a range of source offsets from an old text to a new one, and writes source pieces as
 * JSON. The UTF-16 range becomes bytes and is offered whole to the text delta. Only when the delta
 * cannot carry it are its two ends mapped separately, first to a new line and then to a place
 * inside that line, before the result turns back into UTF-16 units.
 */
#include "script/source.h"

#include <algorithm>

#include "json/writer.h"
#include "text/utf8.h"

namespace quillstead::script {
namespace {

std::string_view span_of(std::string_view text, const text::ByteRange& r) {
  return text.substr(r.start.value, r.end.value - r.start.value);
}

// UTF-8 marks a character's first byte the same way wherever it stands,
// so equal bytes end on a character boundary in both lines or in neither.
std::size_t back_to_boundary(std::string_view line, std::size_t at) {
  while (at > 0 && !text::is_char_boundary(line, at)) --at;
  return at;
}

// Bytes of the common prefix of two lines, whole characters only.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const auto diff = std::ranges::mismatch(a, b);
  return back_to_boundary(a, static_cast<std::size_t>(diff.in1 - a.begin()));
}

// Bytes of the common suffix, whole characters only and not reaching into
// the first `floor` bytes of either line.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t floor) {
  // Taking `floor` off keeps prefix and suffix from claiming the same bytes: for "aa" and "aaa"
  // the prefix is 2, which leaves 0 for the suffix. A `floor` above the shorter length would wrap.
  const std::size_t most = std::min(a.size(), b.size()) - floor;
  std::size_t n = 0;
  while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  while (n > 0 && !text::is_char_boundary(a, a.size() - n)) --n;
  return n;
}

}  // namespace

std::size_t map_source_offset(const SourceEdit& edit, std::size_t a, Bias bias) {
  const auto& d = edit.delta;
  if (auto span = text::map_span_through_delta(d, {{a}, {a}})) return span->start.value;
  const std::size_t old_count = d.old_lines.size();
  const std::size_t new_count = d.new_lines.size();
  // Finds the last old line that starts at or before `a`, which needs old_lines sorted by start.
  const auto after =
      std::ranges::upper_bound(d.old_lines, a, {}, [](const auto& r) { return r.start.value; });
  const std::size_t e =
      after == d.old_lines.begin() ? 0 : static_cast<std::size_t>(after - d.old_lines.begin()) - 1;
  std::size_t h = 0;
  if (d.old_to_new[e]) {
    h = *d.old_to_new[e];
  } else {
    // The old line has no partner, so the gap between its nearest matched neighbours is measured:
    // old lines l up to c, new lines h0 up to m, upper ends excluded.
    std::size_t l = 0;
    std::size_t h0 = 0;
    for (std::size_t i = e; i-- > 0;) {
      if (!d.old_to_new[i]) continue;
      l = i + 1;
      h0 = *d.old_to_new[i] + 1;
      break;
    }
    std::size_t c = old_count;
    std::size_t m = new_count;
    for (std::size_t i = e + 1; i < old_count; ++i) {
      if (!d.old_to_new[i]) continue;
      c = i;
      m = *d.old_to_new[i];
      break;
    }
    // With no new line in the gap, the offset falls to the next matched line's start, or to the
    // end of the text.
    if (m <= h0) return m < new_count ? d.new_lines[m].start.value : edit.new_text.size();
    const std::size_t o = m - h0;
    const std::size_t run = c - l;
    // Shares the new lines out in proportion, Start rounding to the first of the old line's share
    // and End to the last. With two old lines and four new ones, the second old line gets 4 * 1 /
    // 2 = 2 for Start and (4 * 2 + 1) / 2 - 1 = 3 for End.
    if (bias == Bias::Start) {
      h = h0 + o * (e - l) / run;
    } else {
      const std::size_t up = (o * (e - l + 1) + run - 1) / run;
      h = h0 + (up > 0 ? up - 1 : 0);
    }
  }
  const std::size_t s = d.old_lines[e].start.value;
  const std::size_t t = d.old_lines[e].end.value;
  const std::size_t s2 = d.new_lines[h].start.value;
  const std::size_t t2 = d.new_lines[h].end.value;
  if (a == s) return s2;
  if (a == t) return t2;
  const std::string_view old_line = span_of(edit.old_text, d.old_lines[e]);
  const std::string_view new_line = span_of(edit.new_text, d.new_lines[h]);
  const std::size_t p = common_prefix(old_line, new_line);
  const std::size_t q = common_suffix(old_line, new_line, p);
  const std::size_t r = a - s;
  // Shared text keeps its distance from the nearer line edge. Inside the changed middle the two
  // biases spread apart: from "abXYZde" to "abQde", offset 3 becomes 2 for Start and 3 for End, so
  // a range there still covers "Q".
  if (r <= p) return s2 + r;
  if (r >= (t - s) - q) return t2 - (t - a);
  return bias == Bias::Start ? s2 + p : t2 - q;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> map_line_source(const SourceEdit* edit,
                                                                       std::uint64_t start,
                                                                       std::uint64_t end) {
  if (!edit) return std::pair{start, end};
  if (end < start) return std::nullopt;
  const auto bs = text::byte_of_utf16(edit->old_text, text::Utf16Offset{start});
  const auto be = text::byte_of_utf16(edit->old_text, text::Utf16Offset{end});
  if (!bs || !be) return std::nullopt;
  text::ByteRange mapped;
  if (auto span = text::map_span_through_delta(edit->delta, {*bs, *be})) {
    mapped = *span;
  } else {
    mapped.start.value = map_source_offset(*edit, bs->value, Bias::Start);
    // The ends are mapped independently, so the end is held at or after the start.
    mapped.end.value = std::max(mapped.start.value, map_source_offset(*edit, be->value, Bias::End));
  }
  const auto us = text::utf16_of_byte(edit->new_text, mapped.start);
  const auto ue = text::utf16_of_byte(edit->new_text, mapped.end);
  if (!us || !ue) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{us->value, ue->value};
}

std::expected<std::string, AppError> source_parts_json(const std::vector<SourcePart>& parts) {
  json::TextWriter out;
  out.reserve(128);
  out.begin_array();
  for (const auto& part : parts) {
    out.begin_object();
    out.key("id");
    out.integer(part.id);
    out.key("title");
    out.string(part.title);
    out.key("body");
    out.begin_object();
    out.key("start");
    out.integer(part.start);
    out.key("end");
    out.integer(part.end);
    out.end_object();
    out.key("hash");
    out.string(part.hash);
    out.end_object();
  }
  out.end_array();
  return std::string(out.text());
}

}  // namespace quillstead::script
