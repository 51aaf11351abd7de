/*
 * Compares quotes as UTF-8 bytes while taking and answering UTF-16 positions, so each place is
 * converted on the way in and out.
 */
#include "relations/storage/quotes.h"

#include "text/utf8.h"

namespace quillstead::relations {

bool quote_at_offset(std::string_view text, std::string_view quote, std::uint64_t offset) {
  if (text::is_blank(quote)) return false;
  const auto byte = text::byte_of_utf16(text, text::Utf16Offset{static_cast<std::size_t>(offset)});
  // The bound is checked first because substr throws for a start past the end.
  if (!byte || byte->value > text.size()) return false;
  return text.substr(byte->value).starts_with(quote);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> locate_observation_quote(
    const ObservationRow& row, std::string_view text, std::string_view source_hash) {
  const std::uint64_t length = text::utf16_length(row.quote);
  if (row.source_hash == source_hash) {
    if (!quote_at_offset(text, row.quote, row.start_offset)) return std::nullopt;
    return std::pair{row.start_offset, row.start_offset + length};
  }
  // The text changed since the scan: the quote counts only where it is the
  // one occurrence, overlapping ones included.
  if (row.quote.empty()) return std::nullopt;
  const std::size_t first = text.find(row.quote);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t next = first;
  // Steps one character past the first hit, not past the whole quote: "aa" in "aaa" is found at 0
  // and again at 1, so it is refused as ambiguous.
  text::decode_utf8(text, next);
  if (text.find(row.quote, next) != std::string_view::npos) return std::nullopt;
  const std::uint64_t start = text::utf16_length(text.substr(0, first));
  return std::pair{start, start + length};
}

}  // namespace quillstead::relations
