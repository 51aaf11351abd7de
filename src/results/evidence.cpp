/*
 * Splits batch pieces into lines that carry their byte span in the chapter, and searches those
 * lines for names and field values. Searching works on decoded characters, so positions found
 * there are character positions and must be turned back into bytes before they are stored. A
 * caller gets the lines first, locates a value and a nearby name in them, and passes the line
 * indexes on to be recorded as a source and, for some fields, an observation.
 */
#include "results/evidence.h"

#include <algorithm>

#include "lore/ai_carry.h"
#include "lore/entity_schema.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

std::u32string to_chars(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound here, since a character takes at least one byte.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(text::decode_utf8_fast(text, pos));
  return out;
}

std::string from_chars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 3);
  for (const char32_t c : chars) text::append_utf8(out, c);
  return out;
}

bool holds_any(std::u32string_view line, std::span<const std::u32string> names) {
  return std::ranges::any_of(names, [&](const std::u32string& name) {
    // An empty name would be found at position 0 of any line, so it is passed over.
    return !name.empty() && line.find(name) != std::u32string_view::npos;
  });
}

std::vector<ChapterLine> chapter_lines(std::span<const ExtractPiece> pieces) {
  std::vector<ChapterLine> lines;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const std::string_view text = pieces[index].text;
    std::int64_t at = pieces[index].start;
    std::size_t from = 0;
    while (true) {
      const std::size_t lf = text.find('\n', from);
      const std::string_view line =
          text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
      const auto length = static_cast<std::int64_t>(line.size());
      if (!text::is_blank(line)) lines.push_back({to_chars(line), index, at, at + length});
      if (lf == std::string_view::npos) break;
      // The offset moves on for blank lines too, although they are not kept. A piece starting at
      // 100 with the text "ab", an empty line and "cd" gives the spans 100 to 102 and 104 to 106.
      at += length + 1;
      from = lf + 1;
    }
  }
  return lines;
}

std::vector<std::u32string> item_names(std::span<const lore::Found> items, std::string_view name) {
  for (const lore::Found& item : items) {
    if (item.name != name && std::ranges::find(item.aliases, name) == item.aliases.end()) continue;
    std::vector<std::u32string> names{to_chars(item.name)};
    for (const std::string& alias : item.aliases) names.push_back(to_chars(alias));
    return names;
  }
  return {to_chars(name)};
}

std::optional<std::size_t> name_in_recent_lines(std::span<const ChapterLine> lines,
                                                std::size_t index,
                                                std::span<const std::u32string> names) {
  if (names.empty() || index >= lines.size()) return std::nullopt;
  const std::size_t first = index < 2 ? 0 : index - 2;
  // Counts down without letting the unsigned index wrap: for index 5 it tries 5, 4 and 3, for
  // index 1 it tries 1 and 0. Blank lines are not in the list, so they do not use up the distance.
  for (std::size_t i = index + 1; i-- > first;) {
    if (lines[i].piece != lines[index].piece) continue;
    if (holds_any(lines[i].chars, names)) return i;
  }
  return std::nullopt;
}

// Both line numbers must be valid indexes into the context's lines; they are not checked. The
// source is recorded for any key, the observation only when the kind's schema has the key and
// marks it as tracking changes.
void record_item_evidence(const EvidenceContext& context, const EvidenceAt& at,
                          lore::Found payload) {
  const ChapterLine& value_line = context.lines[at.value_line];
  const std::int64_t chapter = context.pieces[value_line.piece].chapter_id;
  context.sources.push_back(
      {std::move(payload), chapter, context.lines[at.first_line].start, value_line.end});
  const auto& fields = lore::schema_fields(context.kind);
  const auto def = std::ranges::find(fields, at.key, &lore::FieldDef::key);
  if (def == fields.end() || !def->changes) return;
  const std::size_t head = std::min(at.position, value_line.chars.size());
  const std::string line = from_chars(value_line.chars);
  // Re-encodes the text before the value to get its length in bytes: two Chinese characters before
  // the value in a line starting at 100 put the observation at 106.
  const auto head_bytes = static_cast<std::int64_t>(
      from_chars(std::u32string_view(value_line.chars).substr(0, head)).size());
  context.observations.push_back({value_line.start + head_bytes, std::string(context.name),
                                  std::string(context.kind), std::string(at.key),
                                  std::string(at.target), std::string(at.value),
                                  lore::excerpt_around(line, at.position), chapter});
}

std::u32string value_form(std::string_view value, bool exact_only) {
  std::u32string form = to_chars(value);
  if (!exact_only) std::erase_if(form, [](char32_t c) { return !text::is_letter_or_digit(c); });
  return form;
}

std::optional<std::size_t> value_in_line(std::u32string_view line, std::u32string_view form,
                                         bool exact_only) {
  if (form.empty()) return std::nullopt;
  if (const std::size_t at = line.find(form); at != std::u32string_view::npos) return at;
  if (exact_only || form.size() < 4 || line.size() < 2) return std::nullopt;
  std::size_t matches = 0;
  std::size_t first = line.size();
  for (std::size_t i = 0; i + 1 < form.size(); ++i) {
    const std::size_t at = line.find(form.substr(i, 2));
    if (at == std::u32string_view::npos) continue;
    ++matches;
    first = std::min(first, at);
  }
  // Integer form of the 60 % rule. The value 沉稳、冷静 has the form 沉稳冷静 with three pairs; the line
  // 他沉稳，冷静 holds two of them, 20 against 18, so it matches at position 1. One pair of three, 10
  // against 18, would not.
  if (matches == 0 || matches * 10 < (form.size() - 1) * 6) return std::nullopt;
  return first;
}

}  // namespace quillstead::ai::results
