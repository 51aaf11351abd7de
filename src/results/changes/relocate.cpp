/*
 * Finds an observation's line in the baseline, maps it through the delta, and keeps the quote if
 * both slices are equal or else cuts a new excerpt around the mapped position. A line that cannot
 * be found or mapped gives no result.
 */
#include "results/changes/relocate.h"

#include <vector>

#include "lore/ai_carry.h"
#include "text/utf8.h"

namespace quillstead::ai::results {
namespace {

std::string_view slice(std::string_view text, text::ByteRange r) {
  return text.substr(r.start.value, r.end.value - r.start.value);
}

// Expects ascending lines. The end counts as inside, so a position just after a line's last byte
// still belongs to it.
std::optional<text::ByteRange> line_holding(const std::vector<text::ByteRange>& lines,
                                            std::size_t at) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->start.value <= at) {
      if (it->end.value >= at) return *it;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Relocated> relocate_observation(std::string_view baseline, std::string_view current,
                                              const text::TextDelta& delta,
                                              std::optional<std::uint64_t> start,
                                              std::string_view quote) {
  const auto line = lore::locate_observation_line(baseline, delta.old_lines, start, quote);
  if (!line) return std::nullopt;
  const auto mapped = text::map_span_through_delta(delta, *line);
  if (!mapped) return std::nullopt;
  if (slice(baseline, *line) == slice(current, *mapped)) {
    // An equal line may still have moved: start 120 in a line at 100 that now begins at 140 gives
    // 160.
    const std::uint64_t offset = start ? *start - line->start.value : 0;
    return Relocated{mapped->start.value + offset, std::string(quote)};
  }
  const std::size_t p = start ? *start : line->start.value;
  if (p > baseline.size() || !text::is_char_boundary(baseline, p)) return std::nullopt;
  std::size_t position = mapped->start.value;
  // Mapping the single character at p refines the position; if it has no counterpart, the start of
  // the mapped span stands.
  if (p < baseline.size()) {
    std::size_t next = p;
    text::decode_utf8(baseline, next);
    if (auto one = text::map_span_through_delta(delta, {{p}, {next}})) position = one->start.value;
  }
  const auto now = line_holding(delta.new_lines, position);
  if (!now) return std::nullopt;
  // The excerpt takes its centre in characters, so the byte distance from the line's start is
  // converted.
  const auto head = current.substr(now->start.value, position - now->start.value);
  return Relocated{position, lore::excerpt_around(slice(current, *now), text::char_count(head))};
}

}  // namespace quillstead::ai::results
