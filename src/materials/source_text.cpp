#include "materials/source_text.h"

#include <string>

#include "materials/variant_fold.h"

namespace quillstead::materials {

namespace {

std::size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

}  // namespace

std::optional<text::ByteRange> find_quote_in_source(std::string_view source,
                                                    std::string_view quote) {
  const std::string folded_quote = map_text_chars(quote);
  if (folded_quote.empty()) return std::nullopt;
  const std::string folded_source = map_text_chars(source);
  // Both folded texts are whole UTF-8, so a match starts and ends on
  // character boundaries of the folded source.
  const std::size_t from = folded_source.find(folded_quote);
  if (from == std::string::npos) return std::nullopt;
  const std::size_t until = from + folded_quote.size();

  // The folded length so far, counted in the folded characters' own bytes:
  // a folded form need not be as long as the character it replaces.
  std::size_t folded = 0;
  std::optional<std::size_t> begin;
  for (std::size_t pos = 0; pos < source.size();) {
    const std::size_t at = pos;
    auto f = fold_char(text::decode_utf8(source, pos));
    if (!f) continue;
    if (folded == from) begin = at;
    folded += utf8_length(*f);
    if (folded == until && begin) return text::ByteRange{{*begin}, {pos}};
  }
  return std::nullopt;  // only if the folding were not character by character
}

std::optional<std::string_view> source_text_of_quote(std::string_view source,
                                                     std::string_view quote) {
  auto range = find_quote_in_source(source, quote);
  if (!range) return std::nullopt;
  return source.substr(range->start.value, range->end.value - range->start.value);
}

}  // namespace quillstead::materials
