#include "convert/halving.h"

#include "text/utf8.h"

namespace quillstead::convert {

std::optional<std::pair<std::string, std::string>> split_text_in_half(std::string_view text) {
  std::size_t middle = text.size() / 2;
  while (middle < text.size() && !text::is_char_boundary(text, middle)) ++middle;
  std::size_t cut = middle == 0 ? text.npos : text.rfind('\n', middle - 1);
  if (cut == text.npos) cut = text.find('\n', middle);
  if (cut == text.npos) return std::nullopt;
  const auto first = text.substr(0, cut);
  const auto second = text.substr(cut + 1);
  // Only this cut is tried: a blank half means the text cannot be halved.
  if (text::is_blank(first) || text::is_blank(second)) return std::nullopt;
  return std::pair{std::string(first), std::string(second)};
}

}  // namespace quillstead::convert
