// The image codec of the library: the five formats recognised by their
// signatures, sizes read from the header before any full decoding, whole
// decoding to 8-bit RGBA (the first frame of an animation), thumbnail
// scaling, and lossless WebP and PNG encoding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillstead::inspiration {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Bmp };

std::optional<ImageFormat> detect_image_format(std::string_view bytes);
// "png", "jpg", "gif", "webp" or "bmp".
std::string_view image_extension(ImageFormat format);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Rows from the top, 4 bytes a pixel.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// Failures carry the codec's own text, shown after "无法读取图片：".
template <class T>
using ImageResult = std::expected<T, std::string>;

// The most memory one decoding may take.
inline constexpr std::uint64_t kDecodeMemoryLimit = 512ull << 20;

ImageResult<ImageSize> read_image_size(ImageFormat format, std::string_view bytes);
ImageResult<Bitmap> decode_image(ImageFormat format, std::string_view bytes);

// Scales into a `box` × `box` square keeping the proportions (small images
// are enlarged the same way), each side rounded and at least 1.
ImageSize thumbnail_size(ImageSize size, std::uint32_t box);
Bitmap scale_bitmap(const Bitmap& from, ImageSize to);

ImageResult<std::string> encode_webp_lossless(const Bitmap& bitmap);
// 8-bit RGBA, fast compression, adaptive row filtering.
ImageResult<std::string> encode_png(const Bitmap& bitmap);

}  // namespace quillstead::inspiration
