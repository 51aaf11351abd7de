/*
 * Reads an image file from within a given folder and determines its content type from its leading
 * bytes, not its extension. The location is checked before the file is opened, the type after it
 * is read.
 */
#include "assets/local_images.h"

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace quillstead::assets {

namespace fs = std::filesystem;

std::string_view sniff_image_type(std::string_view head) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of each literal. The last signature starts with a zero byte and
  // would otherwise become an empty view, which every input starts with.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMagic{{
      {"\x89PNG\r\n\x1a\n"sv, "image/png"sv},
      {"\xff\xd8\xff"sv, "image/jpeg"sv},
      {"GIF87a"sv, "image/gif"sv},
      {"GIF89a"sv, "image/gif"sv},
      {"BM"sv, "image/bmp"sv},
      {"\0\0\1\0"sv, "image/x-icon"sv},
  }};
  for (auto& [magic, type] : kMagic)
    if (head.starts_with(magic)) return type;
  // WebP: a RIFF container whose form type follows the length.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP")
    return "image/webp";
  return {};
}

std::optional<LocalImage> read_local_image(const fs::path& root, const fs::path& requested) {
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(requested, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // Both paths are canonical here, so comparing names is enough. With root /a, /a/b.png gives
  // "b.png", while /x/c.png gives "../x/c.png" and is refused.
  auto rel = real.lexically_relative(real_root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  LocalImage image{std::string(std::istreambuf_iterator<char>(in), {}), {}};
  if (in.bad()) return std::nullopt;
  image.content_type = sniff_image_type(image.bytes);
  if (image.content_type.empty()) return std::nullopt;
  return image;
}

}  // namespace quillstead::assets
