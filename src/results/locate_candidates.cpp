/*
 * Searches stored chapter texts for the lines that bear out one candidate and returns them as
 * sources. The chapters are split into one list of lines, and four passes append to the same
 * result: mentions, field values, links and the parent. The mention pass comes first because the
 * field fallback and the parent pass use the lines it found. Observations made along the way land
 * in a local list that is not returned.
 */
#include "results/locate_candidates.h"

#include <algorithm>

namespace quillstead::ai::results {

std::vector<std::u32string> found_names_for(const lore::Found& found, std::string_view term) {
  return item_names(std::span(&found, 1), term);
}

namespace {

// Name and kind only, so that each source carries just the one piece of data its caller adds.
lore::Found bare(const lore::Found& found) { return {.name = found.name, .kind = found.kind}; }

// Every line that holds one of `names`, in line order.
std::vector<std::size_t> lines_naming(std::span<const ChapterLine> lines,
                                      std::span<const std::u32string> names) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (holds_any(lines[i].chars, names)) out.push_back(i);
  return out;
}

}  // namespace

std::vector<SourceItem> locate_candidate_sources(const lore::Found& found,
                                                 std::span<const AnalysedText> chapters) {
  std::vector<ExtractPiece> pieces;
  pieces.reserve(chapters.size());
  // Each chapter is one whole piece, so "same piece" below means the same entry of `chapters`.
  for (const auto& [id, text] : chapters) pieces.push_back({.text = text, .chapter_id = id});
  const std::vector<ChapterLine> lines = chapter_lines(pieces);
  const std::vector<std::u32string> names = found_names_for(found, found.name);
  std::vector<SourceItem> sources;
  std::vector<ChapterObservation> discarded;
  const EvidenceContext context{lines, pieces, sources, discarded, found.name, found.kind};

  const std::vector<std::size_t> mentions = lines_naming(lines, names);
  for (const std::size_t i : mentions) {
    lore::Found item = bare(found);
    // Relies on `names` holding the found's name first and then one entry per alias in order:
    // aliases[0] is names[1].
    for (std::size_t a = 0; a < found.aliases.size(); ++a)
      if (holds_any(lines[i].chars, std::span(&names[a + 1], 1)))
        item.aliases.push_back(found.aliases[a]);
    // The brief goes on the first mention only, not on every line that names the candidate.
    if (i == mentions.front()) item.brief = found.brief;
    sources.push_back(
        {std::move(item), pieces[lines[i].piece].chapter_id, lines[i].start, lines[i].end});
  }

  const bool custom = lore::is_custom_type(found.kind);
  for (const auto& [key, value] : found.fields) {
    lore::Found item = bare(found);
    item.fields = {{key, value}};
    const std::u32string form = value_form(value, custom);
    bool counted = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto position = value_in_line(lines[i].chars, form, custom);
      if (!position) continue;
      const auto mention = name_in_recent_lines(lines, i, names);
      if (!mention) continue;
      counted = true;
      record_item_evidence(context, {key, "", value, *mention, i, *position}, item);
    }
    // A value seen near no name is tied to the whole chapter of the first mention, from its first
    // line to its last. Custom types get no such fallback, and without a mention there is no
    // chapter to choose.
    if (counted || custom || mentions.empty()) continue;
    const std::size_t piece = lines[mentions.front()].piece;
    const auto in_piece = [&](const ChapterLine& line) { return line.piece == piece; };
    const auto first = std::ranges::find_if(lines, in_piece);
    const auto last = std::ranges::find_if(lines.rbegin(), lines.rend(), in_piece);
    sources.push_back({std::move(item), pieces[piece].chapter_id, first->start, last->end});
  }

  for (const lore::CandLink& link : found.links) {
    const std::vector<std::u32string> terms = found_names_for(found, link.name);
    lore::Found item = bare(found);
    item.links = {link};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!holds_any(lines[i].chars, terms)) continue;
      const auto mention = name_in_recent_lines(lines, i, names);
      if (!mention) continue;
      // The label is not searched for here; the link is kept whole and the position is given as 0.
      record_item_evidence(context, {link.field, link.name, link.label, *mention, i, 0}, item);
    }
  }

  if (!found.parent.empty()) {
    const std::vector<std::u32string> terms = found_names_for(found, found.parent);
    lore::Found item = bare(found);
    item.parent = found.parent;
    for (std::size_t p = 0; p < lines.size(); ++p) {
      if (!holds_any(lines[p].chars, terms)) continue;
      const auto q = std::ranges::find_if(
          mentions, [&](std::size_t m) { return lines[m].piece == lines[p].piece; });
      if (q == mentions.end()) continue;
      const auto [a, b] = std::minmax(p, *q);
      sources.push_back({item, pieces[lines[p].piece].chapter_id, lines[a].start, lines[b].end});
    }
  }
  return sources;
}

}  // namespace quillstead::ai::results
