// Small pictures of every format the library takes, made by the codecs'
// own encoders (BMP by hand), for the intake's tests and its benchmark.
#pragma once

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "inspiration/image.h"

namespace quillstead::testing::images {

// A gradient, so that every row differs and no encoder can shortcut it.
inline inspiration::Bitmap gradient(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
  // Four bytes a pixel, rows packed without padding. The cast comes first so that the product is
  // worked out in size_t and not in 32 bits.
  inspiration::Bitmap b{w, h, std::string(static_cast<std::size_t>(w) * h * 4, '\0')};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      char* p = b.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      // The mask lets the ramp wrap: with seed 0, x = 40 gives 280, stored as 24. The seed shifts
      // red and green, so pictures of one size can still differ in bytes.
      p[0] = static_cast<char>((x * 7 + seed) & 0xff);
      p[1] = static_cast<char>((y * 5 + seed) & 0xff);
      p[2] = static_cast<char>((x ^ y) & 0xff);
      // Every pixel is opaque. BMP rows here carry no alpha, so a decoded BMP can equal this
      // bitmap only if alpha is 255 throughout.
      p[3] = static_cast<char>(0xff);
    }
  return b;
}

inline std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
  return *inspiration::encode_png(gradient(w, h, seed));
}

inline std::string webp(std::uint32_t w, std::uint32_t h) {
  auto b = gradient(w, h);
  std::uint8_t* out = nullptr;
  // The stride is given in bytes, w * 4. The encoder allocates `out` itself, so the bytes are
  // copied into a string before WebPFree gives the buffer back.
  std::size_t n = WebPEncodeLosslessRGBA(reinterpret_cast<const std::uint8_t*>(b.rgba.data()),
                                         static_cast<int>(w), static_cast<int>(h),
                                         static_cast<int>(w * 4), &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

inline std::string jpeg(std::uint32_t w, std::uint32_t h) {
  auto b = gradient(w, h);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler is set before jpeg_create_compress, because creating the object can already
  // report an error through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With `mem` null the library allocates the buffer and grows it as needed. The pointer and size
  // are final only after jpeg_finish_compress, and the buffer is the caller's to free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  // A libjpeg-turbo colour space that takes four-byte pixels and ignores the alpha. It has to be
  // set before jpeg_set_defaults, which chooses the file's colour space from it.
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (c.next_scanline < h) {
    JSAMPROW row = reinterpret_cast<unsigned char*>(b.rgba.data()) +
                   static_cast<std::size_t>(c.next_scanline) * w * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return bytes;
}

namespace detail {
// giflib takes a count other than n as a failed write, so the full length is returned once the
// bytes are appended to the string behind UserData.
inline int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}
}  // namespace detail

// `frames` frames of a 4-colour picture: red, green, blue, white stripes,
// each frame shifted by one colour.
inline std::string gif(int w, int h, int frames = 1) {
  std::string out;
  int error = 0;
  GifFileType* g = EGifOpen(&out, detail::gif_write, &error);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(g, w, h, 2, 0, map);
  std::string line(static_cast<std::size_t>(w), '\0');
  for (int f = 0; f < frames; ++f) {
    // No local colour map is given, so each frame uses the global one from the screen descriptor.
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) {
      // Stripes are four pixels wide. In frame 0 x = 4 gives colour 1, green; in frame 1 x = 12
      // gives (3 + 1) % 4 = 0, red again.
      for (int x = 0; x < w; ++x) line[x] = static_cast<char>((x / 4 + f) % 4);
      EGifPutLine(g, reinterpret_cast<GifPixelType*>(line.data()), w);
    }
  }
  // Closing writes the trailer, so `out` is a complete GIF only from here on.
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

// Writes little-endian over bytes that already exist, so `s` must reach at least to at + 4.
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

// A 24-bit bottom-up BMP; `pixels` false leaves out the pixel rows (a header
// that claims a size alone).
inline std::string bmp(std::uint32_t w, std::uint32_t h, bool pixels = true) {
  // BMP rows are padded to a multiple of four bytes: a width of 7 needs 21 and takes 24.
  std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  std::string s(54, '\0');
  s[0] = 'B', s[1] = 'M';
  // The headers take 14 + 40 = 54 bytes, so a 7 by 3 picture gives 54 + 72 = 126.
  put32(s, 2, 54 + (pixels ? stride * h : 0));
  put32(s, 10, 54);
  put32(s, 14, 40);
  put32(s, 18, w);
  // A positive height is what marks the rows as running from the bottom up.
  put32(s, 22, h);
  put16(s, 26, 1);
  put16(s, 28, 24);
  if (!pixels) return s;
  auto b = gradient(w, h);
  for (std::uint32_t row = 0; row < h; ++row) {
    std::uint32_t y = h - 1 - row;  // bottom-up
    std::string line(stride, '\0');
    for (std::uint32_t x = 0; x < w; ++x) {
      const char* p = b.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      // BMP stores blue, green, red, so the channels are swapped and the alpha is dropped.
      line[x * 3] = p[2], line[x * 3 + 1] = p[1], line[x * 3 + 2] = p[0];
    }
    s += line;
  }
  return s;
}

}  // namespace quillstead::testing::images
