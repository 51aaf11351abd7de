/*
 * Turns the items of one reply into sources and observations by searching the lines of the batch's
 * pieces. The lines are split once; for each item a search object bundles them with the item's
 * names and the shared output lists, and the passes append to those lists in turn. Mentions are
 * collected first, since the fallback for unlocated field values starts from the first of them.
 * Whether such values and unlocated link labels are kept depends on the batch's staleness and on
 * the chapter's pending entry.
 */
#include "results/locate_items.h"

#include <algorithm>

namespace quillstead::ai::results {

namespace {

constexpr std::string_view kStoryRoleField = "角色定位";

// Lives for one item and holds references and views into the input and the line list, so it must
// not outlive either.
struct ItemSearch {
  const LocateInput& input;
  std::span<const ChapterLine> lines;
  const lore::Found& item;
  std::vector<std::u32string> names;
  EvidenceContext context;

  lore::Found bare() const { return {.name = item.name, .kind = item.kind}; }

  std::int64_t chapter_of(const ChapterLine& line) const {
    return input.pieces[line.piece].chapter_id;
  }

  // Whether a chapter may hold values that were not located in its lines.
  bool open_to_unlocated(std::int64_t chapter) const {
    // A stale batch closes every chapter. Otherwise the chapter must be pending with its flag
    // false: with {7: true, 8: false}, only chapter 8 is open.
    if (input.stale) return false;
    const auto it = input.pending.find(chapter);
    return it != input.pending.end() && !it->second;
  }

  // The line that names the item near line `i`: the line itself or one of
  // the two before it in its piece; when the piece starts within that
  // window, the piece's nearby card may stand for the name.
  std::optional<std::size_t> naming_line(std::size_t i) const {
    if (auto found = name_in_recent_lines(lines, i, names)) return found;
    const bool cut = i < 2 || lines[i - 2].piece != lines[i].piece;
    const std::size_t piece = lines[i].piece;
    if (cut && piece < input.nearby_names.size() && input.nearby_names[piece] &&
        *input.nearby_names[piece] == item.name)
      return i;
    return std::nullopt;
  }
};

void mention_lines(ItemSearch& s, std::vector<std::size_t>& mentions) {
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    if (!holds_any(s.lines[i].chars, s.names)) continue;
    lore::Found found = s.bare();
    // Searching for an empty string succeeds at position 0, so an empty alias has to be ruled out
    // first.
    for (const std::string& alias : s.item.aliases)
      if (const std::u32string a = to_chars(alias);
          !a.empty() && s.lines[i].chars.find(a) != std::u32string::npos)
        found.aliases.push_back(alias);
    // Only the first mention in the batch carries the brief.
    if (mentions.empty()) found.brief = s.item.brief;
    mentions.push_back(i);
    s.context.sources.push_back(
        {std::move(found), s.chapter_of(s.lines[i]), s.lines[i].start, s.lines[i].end});
  }
}

// The caller must have checked that the item has a quote, as it is dereferenced here.
void story_role_quotes(ItemSearch& s) {
  const auto field = std::ranges::find(s.item.fields, kStoryRoleField, &lore::FieldPair::first);
  const std::string& quote = *s.item.story_role_quote;
  // An empty quote would match without moving the search forward, and the loop below would never
  // end.
  if (field == s.item.fields.end() || quote.empty()) return;
  lore::Found found = s.bare();
  found.fields = {*field};
  for (const ExtractPiece& piece : s.input.pieces) {
    // Steps past each match, so matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
    for (std::size_t at = piece.text.find(quote); at != std::string::npos;
         at = piece.text.find(quote, at + quote.size())) {
      // Piece offsets become chapter offsets: a 12-byte quote at 30 in a piece that starts at 1200
      // gives 1230 to 1242.
      const std::int64_t start = piece.start + static_cast<std::int64_t>(at);
      s.context.sources.push_back(
          {found, piece.chapter_id, start, start + static_cast<std::int64_t>(quote.size())});
    }
  }
}

void field_values(ItemSearch& s, const lore::FieldPair& field,
                  const std::vector<std::size_t>& mentions, bool custom) {
  lore::Found found = s.bare();
  found.fields = {field};
  const std::u32string form = value_form(field.second, custom);
  bool counted = false;
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const auto position = value_in_line(s.lines[i].chars, form, custom);
    if (!position) continue;
    const auto named = s.naming_line(i);
    if (!named) continue;
    counted = true;
    record_item_evidence(s.context, {field.first, "", field.second, *named, i, *position}, found);
  }
  // The fallback ties an unlocated value to the whole piece of the first mention. Only that
  // mention's chapter is asked whether it is open; later mentions in other chapters are not tried.
  if (counted || mentions.empty() || custom || s.input.stale || s.input.pending.empty()) return;
  const ChapterLine& first = s.lines[mentions.front()];
  if (!s.open_to_unlocated(s.chapter_of(first))) return;
  const auto in_piece = [&](const ChapterLine& line) { return line.piece == first.piece; };
  const auto from = std::ranges::find_if(s.lines, in_piece);
  const auto to = std::ranges::find_if(s.lines.rbegin(), s.lines.rend(), in_piece);
  s.context.sources.push_back({std::move(found), s.chapter_of(first), from->start, to->end});
}

void link_lines(ItemSearch& s, const lore::CandLink& link) {
  const std::vector<std::u32string> targets = item_names(s.input.items, link.name);
  const std::u32string label = value_form(link.label, false);
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const std::u32string& chars = s.lines[i].chars;
    if (!holds_any(chars, targets)) continue;
    const auto named = s.naming_line(i);
    if (!named) continue;
    auto position = value_in_line(chars, label, false);
    const bool label_found = position.has_value();
    // With no label in the line, the earliest target name gives the position: targets at 8 and 3
    // give 3. The dereference below relies on holds_any having matched a non-empty target.
    if (!position) {
      for (const std::u32string& t : targets) {
        if (t.empty()) continue;
        if (const std::size_t at = chars.find(t); at != std::u32string::npos)
          position = std::min(position.value_or(at), at);
      }
    }
    // A label the line does not show is kept only in an open chapter; elsewhere the link is
    // recorded with an empty label.
    const bool keep_label = label_found || s.open_to_unlocated(s.chapter_of(s.lines[i]));
    const std::string value = keep_label ? link.label : std::string();
    lore::Found found = s.bare();
    found.links = {{link.field, link.name, value}};
    record_item_evidence(s.context, {link.field, link.name, value, *named, i, *position},
                         std::move(found));
  }
}

void parent_lines(ItemSearch& s) {
  const std::vector<std::u32string> parents = item_names(s.input.items, s.item.parent);
  lore::Found found = s.bare();
  found.parent = s.item.parent;
  for (std::size_t p = 0; p < s.lines.size(); ++p) {
    if (!holds_any(s.lines[p].chars, parents)) continue;
    for (std::size_t q = 0; q < s.lines.size(); ++q) {
      if (s.lines[q].piece != s.lines[p].piece || !holds_any(s.lines[q].chars, s.names)) continue;
      const auto [a, b] = std::minmax(p, q);
      s.context.sources.push_back(
          {found, s.chapter_of(s.lines[b]), s.lines[a].start, s.lines[b].end});
      break;
    }
  }
}

}  // namespace

LocatedItems locate_extracted_items(const LocateInput& input) {
  LocatedItems out;
  const std::vector<ChapterLine> lines = chapter_lines(input.pieces);
  for (const lore::Found& item : input.items) {
    const bool custom = lore::is_custom_type(item.kind);
    ItemSearch s{input,
                 lines,
                 item,
                 item_names(input.items, item.name),
                 {lines, input.pieces, out.sources, out.observations, item.name, item.kind}};
    std::vector<std::size_t> mentions;
    mention_lines(s, mentions);
    if (item.story_role_quote) story_role_quotes(s);
    for (const lore::FieldPair& field : item.fields) {
      // With a quote present, this field's sources come from the quote alone, even when the quote
      // was not found.
      if (item.story_role_quote && field.first == kStoryRoleField) continue;
      field_values(s, field, mentions, custom);
    }
    for (const lore::CandLink& link : item.links) link_lines(s, link);
    if (!item.parent.empty()) parent_lines(s);
  }
  return out;
}

}  // namespace quillstead::ai::results
