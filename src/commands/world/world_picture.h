// What the board takes as a background picture: a PNG data URL whose data
// is strict Base64 of a well-formed PNG file. The page writes its pictures
// with the canvas, so nothing else ever comes from it; anything else is
// refused before it is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/base64.h"

namespace quillstead::world {

inline constexpr std::string_view kPngDataPrefix = "data:image/png;base64,";
// The page scales every picture to at most this many pixels a side.
inline constexpr std::uint32_t kMaxPictureSide = 2600;

using text::decode_base64;

// The CRC-32 of PNG chunks (and zlib), over `bytes`.
std::uint32_t crc32(std::string_view bytes);

// The signature, a sane IHDR first (at most kMaxPictureSide a side), chunks
// whose lengths and CRCs hold, at least one IDAT, and IEND ending the file.
bool is_png_file(std::string_view bytes);

// `url` is kPngDataPrefix followed by the Base64 of a PNG file.
bool is_png_data_url(std::string_view url);

}  // namespace quillstead::world
