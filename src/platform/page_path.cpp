#include "platform/page_path.h"

namespace quillstead::platform {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::expected<PagePath, std::string> PagePath::from_text(std::string_view text) {
  if (text.empty() || has_control_character(text))
    return std::unexpected(std::string(kBadPathText));
  std::filesystem::path path{std::string(text)};
  if (!path.is_absolute()) return std::unexpected(std::string(kBadPathText));
  return PagePath(std::move(path));
}

}  // namespace quillstead::platform
