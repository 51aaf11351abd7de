#include "materials/variant_fold.h"

#include "text/utf8.h"

namespace quillstead::materials {

namespace {

// Built on first use; static initialisation is thread-safe, and the map is
// only read afterwards.
const VariantMap& variant_map() {
  static const VariantMap map = load_variant_table(variant_table());
  return map;
}

// The one character of `piece`, or none when it holds none or several.
std::optional<char32_t> single_char(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t c = text::decode_utf8(piece, pos);
  if (pos != piece.size()) return std::nullopt;
  return c;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

VariantMap load_variant_table(std::string_view table) {
  VariantMap map;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    if (!line.empty() && line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto key = single_char(line.substr(0, tab));
    if (!key) continue;
    // The first token after the tab, white space around it ignored (also a
    // carriage return of a CRLF line).
    std::string_view rest = line.substr(tab + 1);
    const auto space = [](char ch) {
      return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
    };
    std::size_t from = 0;
    while (from < rest.size() && space(rest[from])) ++from;
    std::size_t to = from;
    while (to < rest.size() && !space(rest[to])) ++to;
    auto value = single_char(rest.substr(from, to - from));
    if (!value) continue;
    map[*key] = *value;
  }
  return map;
}

std::optional<char32_t> fold_char(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (!is_ascii_alnum(c) && !text::is_letter_or_digit(c)) return std::nullopt;
  const auto& map = variant_map();
  if (auto it = map.find(c); it != map.end()) c = it->second;
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return c;
}

std::string map_text_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (auto folded = fold_char(text::decode_utf8(text, pos))) text::append_utf8(out, *folded);
  }
  return out;
}

}  // namespace quillstead::materials
