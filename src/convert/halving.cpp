#include "convert/halving.h"

namespace quillstead::convert {

std::optional<std::pair<std::string, std::string>> split_text_in_half(std::string_view) {
  return std::nullopt;
}

}  // namespace quillstead::convert
