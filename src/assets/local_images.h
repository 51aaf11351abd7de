// Files that pages may show through the asset scheme: only files inside the
// scope folder (after links are resolved), and only when their bytes are a
// raster image, so that nothing from that folder can ever load as a page or a
// script with the application's powers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillstead::assets {

// Sent with every such file, with "nosniff": even an image opened as a
// document may load nothing else.
inline constexpr std::string_view kLocalImagePolicy = "default-src 'none'; img-src 'self'";

struct LocalImage {
  std::string bytes;
  std::string_view content_type;
};

// The type of a PNG, JPEG, GIF, WebP, BMP or ICO image by its first bytes;
// empty for anything else. SVG is left out on purpose: it can carry script.
std::string_view sniff_image_type(std::string_view head);

// The image at `requested` when it lies inside `root`; none for anything else
// (outside, missing, a folder, not an image).
std::optional<LocalImage> read_local_image(const std::filesystem::path& root,
                                           const std::filesystem::path& requested);

}  // namespace quillstead::assets
