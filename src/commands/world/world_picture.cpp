/*
 * Decides whether a string is a PNG data URL by decoding it and walking the file's chunks.
 * is_png_data_url strips the prefix and decodes the Base64, then is_png_file checks signature,
 * header, chunk lengths and CRCs up to the end. The compressed image data is covered by its CRC
 * but not unpacked.
 */
#include "commands/world/world_picture.h"

#include <array>

namespace quillstead::world {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

// Entry n is what byte n becomes after eight single-bit steps, worked out at compile time so that
// crc32 needs one lookup per byte.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Without the cast a byte such as 0x89 could be negative where char is signed, and would
  // overwrite the higher bytes with ones.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool chunk_type_letters(std::string_view type) {
  for (char c : type)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Bit depths each colour type allows.
bool sane_depth(unsigned colour, unsigned depth) {
  switch (colour) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// Reads up to data[12], so the caller must have made sure of 13 bytes.
bool sane_header(std::string_view data) {
  const std::uint32_t width = big_endian(data, 0);
  const std::uint32_t height = big_endian(data, 4);
  const auto depth = static_cast<unsigned char>(data[8]);
  const auto colour = static_cast<unsigned char>(data[9]);
  return width >= 1 && width <= kMaxPictureSide && height >= 1 && height <= kMaxPictureSide &&
         sane_depth(colour, depth) && data[10] == 0 && data[11] == 0 &&
         (data[12] == 0 || data[12] == 1);
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool is_png_file(std::string_view bytes) {
  if (!bytes.starts_with(kSignature)) return false;
  std::size_t at = kSignature.size();
  bool first = true;
  bool image_data = false;
  // Twelve bytes is an empty chunk: length, type and CRC at four each. The condition also keeps
  // the subtraction below from wrapping.
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = big_endian(bytes, at);
    if (length > 0x7FFFFFFFu || length > bytes.size() - at - 12) return false;
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::string_view data = bytes.substr(at + 8, length);
    if (!chunk_type_letters(type)) return false;
    // The CRC covers type and data but not the length field.
    if (crc32(bytes.substr(at + 4, 4 + std::size_t{length})) != big_endian(bytes, at + 8 + length))
      return false;
    at += 12 + std::size_t{length};
    // Refuses both a first chunk other than IHDR and a second IHDR later on.
    if (first != (type == "IHDR")) return false;
    if (first && (length != 13 || !sane_header(data))) return false;
    first = false;
    if (type == "IDAT") image_data = true;
    // Bytes after IEND leave at short of the size and refuse the file.
    if (type == "IEND") return length == 0 && image_data && at == bytes.size();
  }
  return false;
}

bool is_png_data_url(std::string_view url) {
  if (!url.starts_with(kPngDataPrefix)) return false;
  auto bytes = decode_base64(url.substr(kPngDataPrefix.size()));
  return bytes && is_png_file(*bytes);
}

}  // namespace quillstead::world
