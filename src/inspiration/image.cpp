/*
 * Reads the size of PNG, JPEG, GIF, WebP and BMP pictures held in memory, decodes them to RGBA,
 * scales the result and encodes it as WebP or PNG. The format found by detect_image_format selects
 * the reader in read_image_size and decode_image. Every decoder yields a Bitmap of width * height
 * * 4 bytes, rows from the top without padding, which scale_bitmap and the encoders rely on. Each
 * decoder checks fits_memory before it allocates the pixels. Failures come back as text, taken
 * from the codec where it supplies one.
 */
#include "inspiration/image.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quillstead::inspiration {

namespace {

bool starts_with(std::string_view bytes, std::string_view sig) {
  return bytes.size() >= sig.size() && std::memcmp(bytes.data(), sig.data(), sig.size()) == 0;
}

// Neither reader checks the length, so the caller must have made sure of 2 or 4 bytes at `at`. The
// unsigned result lets le32 shift its upper half by 16 without signed overflow.
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// Counts the 4 bytes of an RGBA pixel. The sides are taken as 64-bit values because 65536 x 65536
// would wrap to 0 in 32 bits.
bool fits_memory(std::uint64_t width, std::uint64_t height) {
  return width * height * 4 <= kDecodeMemoryLimit;
}

std::unexpected<std::string> too_big() {
  return std::unexpected(std::string("图片太大，无法解码"));
}

// ---- PNG ------------------------------------------------------------------

struct PngImage {
  png_image image{};
  // libpng rejects the struct unless the version is set before the first read call.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
};

ImageResult<ImageSize> png_size(std::string_view bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
    return std::unexpected(std::string(png.image.message));
  return ImageSize{png.image.width, png.image.height};
}

ImageResult<Bitmap> png_decode(std::string_view bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
    return std::unexpected(std::string(png.image.message));
  // Only the header has been read so far, so an oversized picture is refused before its pixels
  // take any memory.
  if (!fits_memory(png.image.width, png.image.height)) return too_big();
  // Must come before PNG_IMAGE_SIZE, which derives the buffer size from the format. With RGBA
  // libpng converts palette, gray and 16-bit pictures itself.
  png.image.format = PNG_FORMAT_RGBA;
  Bitmap out{png.image.width, png.image.height, {}};
  out.rgba.resize(PNG_IMAGE_SIZE(png.image));
  if (!png_image_finish_read(&png.image, nullptr, out.rgba.data(), 0, nullptr))
    return std::unexpected(std::string(png.image.message));
  return out;
}

// Reaches both callbacks as a plain pointer. `out` belongs to the caller and has to outlive the
// write.
struct PngWriteState {
  std::string* out;
  char message[200] = "";
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->out->append(reinterpret_cast<const char*>(data), size);
}
void png_flush(png_structp) {}
// libpng does not allow an error handler to return, so this one jumps back to the setjmp in
// png_write_rows. The text is saved first because the jump drops everything else.
void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}
void png_warn(png_structp, png_const_charp) {}

// Kept free of objects with destructors: a codec failure jumps out of it.
bool png_write_rows(PngWriteState& state, const Bitmap& bitmap) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_warn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // If `info` is null, setjmp is not reached. Otherwise a later codec error lands here a second
  // time, with both pointers still valid because neither changes after the setjmp.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &state, png_write_bytes, png_flush);
  png_set_IHDR(png, info, bitmap.width, bitmap.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 favors speed over a small file; the filters below win back some of the size.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // libpng takes rows through a non-const pointer, hence the cast; the bitmap must hold the full
  // width * height * 4 bytes.
  auto* row = reinterpret_cast<png_bytep>(const_cast<char*>(bitmap.rgba.data()));
  for (std::uint32_t y = 0; y < bitmap.height; ++y)
    png_write_row(png, row + static_cast<std::size_t>(y) * bitmap.width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
  // Has to stay the first member: libjpeg only knows the address of `mgr`, and jpeg_fail casts
  // that back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

// Replaces libjpeg's default error_exit, which would end the process.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Kept free of objects with destructors: a codec failure jumps out of it.
// `out` is sized by the caller once the header is read (want_pixels).
bool jpeg_run(std::string_view bytes, JpegError& err, ImageSize& size, Bitmap* out) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  // The jump target has to be set before any call that can fail, and jpeg_fail must not run
  // without it.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  size = {cinfo.image_width, cinfo.image_height};
  // Without `out` the run stops after the header, which is all jpeg_size needs.
  if (out) {
    if (!fits_memory(size.width, size.height)) {
      std::snprintf(err.message, sizeof err.message, "%s", "图片太大，无法解码");
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    // A libjpeg-turbo extension that writes four bytes a pixel with opaque alpha, so no second
    // conversion pass is needed.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    auto* base = reinterpret_cast<unsigned char*>(out->rgba.data());
    while (cinfo.output_scanline < cinfo.output_height) {
      // The scanline counter moves on inside jpeg_read_scanlines, so the row address is worked out
      // anew each time.
      JSAMPROW row = base + static_cast<std::size_t>(cinfo.output_scanline) * out->width * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

ImageResult<ImageSize> jpeg_size(std::string_view bytes) {
  JpegError err;
  ImageSize size;
  if (!jpeg_run(bytes, err, size, nullptr)) return std::unexpected(std::string(err.message));
  return size;
}

// Runs over the bytes twice: once for the size, then for the pixels. The buffer has to be
// allocated between the runs, since jpeg_run may not own objects with destructors, and the second
// run writes into it without checking its length.
ImageResult<Bitmap> jpeg_decode(std::string_view bytes) {
  auto size = jpeg_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (!fits_memory(size->width, size->height)) return too_big();
  Bitmap out;
  out.rgba.resize(static_cast<std::size_t>(size->width) * size->height * 4);
  JpegError err;
  ImageSize seen;
  if (!jpeg_run(bytes, err, seen, &out)) return std::unexpected(std::string(err.message));
  return out;
}

// ---- GIF ------------------------------------------------------------------

struct GifSource {
  std::string_view bytes;
  std::size_t at = 0;
};

// Hands giflib the next bytes from memory. Near the end it returns fewer than asked, which giflib
// treats as a read error; `at` cannot pass the end because `take` is capped by what remains.
int gif_read(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(n), src->bytes.size() - src->at);
  std::memcpy(buf, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// giflib keeps the address of `src` and reads through it later, so the source must outlive the
// returned pointer.
ImageResult<GifPtr> gif_open(GifSource& src) {
  int error = 0;
  GifFileType* gif = DGifOpen(&src, gif_read, &error);
  if (!gif) return std::unexpected(std::string(GifErrorString(error)));
  return GifPtr(gif);
}

std::unexpected<std::string> gif_error(const GifFileType* gif) {
  // giflib has no text for some codes and returns null then, hence the fallback.
  const char* text = GifErrorString(gif->Error);
  return std::unexpected(std::string(text ? text : "GIF 数据不完整"));
}

ImageResult<ImageSize> gif_size(std::string_view bytes) {
  GifSource src{bytes};
  auto gif = gif_open(src);
  if (!gif) return std::unexpected(gif.error());
  // The logical screen, not the first frame, so the size agrees with the bitmap gif_decode makes.
  return ImageSize{static_cast<std::uint32_t>((*gif)->SWidth),
                   static_cast<std::uint32_t>((*gif)->SHeight)};
}

// The first frame on the logical screen; what it leaves uncovered is clear.
ImageResult<Bitmap> gif_decode(std::string_view bytes) {
  GifSource src{bytes};
  auto opened = gif_open(src);
  if (!opened) return std::unexpected(opened.error());
  GifFileType* gif = opened->get();
  Bitmap out{static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight), {}};
  if (!fits_memory(out.width, out.height)) return too_big();
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, '\0');
  // Equals no palette index, so every pixel is drawn unless a graphics control block names a
  // transparent one.
  int transparent = NO_TRANSPARENT_COLOR;
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif);
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("GIF 里没有图像"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_error(gif);
      // `ext[0]` is the length of the block and the data starts after it; a shorter block lacks
      // the fields read here.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read up to the null, or the next record type would be
      // taken from the middle of the extension.
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_error(gif);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif);
    const GifImageDesc& d = gif->Image;
    // The frame's own palette comes before the one shared by the file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0)
      return std::unexpected(std::string("GIF 缺少调色板"));
    std::string line(static_cast<std::size_t>(d.Width), '\0');
    // Copies `line` to row `y` of the frame, clipped to the screen because a frame may reach past
    // it: with Left 8 on a screen 10 wide only x 0 and 1 are drawn. Transparent pixels and indexes
    // beyond the palette stay clear.
    auto put_row = [&](int y) {
      int sy = d.Top + y;
      if (sy < 0 || sy >= gif->SHeight) return;
      for (int x = 0; x < d.Width; ++x) {
        int sx = d.Left + x;
        int index = static_cast<unsigned char>(line[static_cast<std::size_t>(x)]);
        if (sx < 0 || sx >= gif->SWidth || index == transparent || index >= map->ColorCount)
          continue;
        char* px = out.rgba.data() + (static_cast<std::size_t>(sy) * out.width + sx) * 4;
        px[0] = static_cast<char>(map->Colors[index].Red);
        px[1] = static_cast<char>(map->Colors[index].Green);
        px[2] = static_cast<char>(map->Colors[index].Blue);
        px[3] = static_cast<char>(0xff);
      }
    };
    auto read_row = [&](int y) -> bool {
      if (DGifGetLine(gif, reinterpret_cast<GifPixelType*>(line.data()), d.Width) == GIF_ERROR)
        return false;
      put_row(y);
      return true;
    };
    // Interlaced rows arrive in four passes. With a height of 10 the order is 0, 8, then 4, then
    // 2, 6, then 1, 3, 5, 7, 9.
    if (d.Interlace) {
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
          if (!read_row(y)) return gif_error(gif);
    } else {
      for (int y = 0; y < d.Height; ++y)
        if (!read_row(y)) return gif_error(gif);
    }
    // Returns inside the loop once the first frame is drawn; later frames are not read.
    return out;
  }
}

// ---- WebP -----------------------------------------------------------------

ImageResult<ImageSize> webp_size(std::string_view bytes) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &f) !=
      VP8_STATUS_OK)
    return std::unexpected(std::string("WebP 文件头无法读取"));
  // For an animation this is the canvas, not the size of a single frame.
  return ImageSize{static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)};
}

ImageResult<Bitmap> webp_decode(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, bytes.size(), &f) != VP8_STATUS_OK)
    return std::unexpected(std::string("WebP 文件头无法读取"));
  if (!fits_memory(static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)))
    return too_big();
  Bitmap out{static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height), {}};
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  // The simple decoder handles still pictures only; an animation goes through the demuxer below.
  if (!f.has_animation) {
    if (!WebPDecodeRGBAInto(data, bytes.size(), reinterpret_cast<std::uint8_t*>(out.rgba.data()),
                            out.rgba.size(), static_cast<int>(out.width * 4)))
      return std::unexpected(std::string("WebP 图像数据无法解码"));
    return out;
  }
  WebPData whole{data, bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  // The decoder refers to `bytes` without copying them, and unique_ptr frees it on every return.
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> anim(
      WebPAnimDecoderNew(&whole, &options), WebPAnimDecoderDelete);
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!anim || !WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp))
    return std::unexpected(std::string("WebP 动画无法解码"));
  // `frame` is the full canvas and belongs to the decoder, so it is copied out before `anim` goes
  // away. The canvas size matches `out`, which makes the length right.
  std::memcpy(out.rgba.data(), frame, out.rgba.size());
  return out;
}

// ---- BMP (our own reader) ---------------------------------------------------

struct BmpHeader {
  std::uint32_t pixel_offset = 0;
  std::uint32_t header_size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows from the top
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t colors = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// Serves detection as well as parsing, since the two letters "BM" could also begin plain text.
bool known_bmp_header(std::uint32_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

ImageResult<BmpHeader> bmp_header(std::string_view b) {
  // 26 bytes cover all fields of the 12-byte header, which starts at offset 14.
  if (b.size() < 26 || !known_bmp_header(le32(b, 14)))
    return std::unexpected(std::string("BMP 文件头不完整"));
  BmpHeader h;
  h.pixel_offset = le32(b, 10);
  h.header_size = le32(b, 14);
  // This header has 16-bit unsigned sides and neither compression nor masks, so the other fields
  // keep their zeros and rows run from the bottom.
  if (h.header_size == 12) {
    h.width = le16(b, 18);
    h.height = le16(b, 20);
    h.bits = le16(b, 24);
    return h;
  }
  // The next accepted size is 40, so this guarantees at least 54 bytes and covers the reads up to
  // offset 50.
  if (b.size() < 14 + h.header_size) return std::unexpected(std::string("BMP 文件头不完整"));
  // The cast to a signed type keeps the sign of the height: 0xfffffff6 becomes -10, meaning ten
  // rows from the top.
  h.width = static_cast<std::int32_t>(le32(b, 18));
  h.height = static_cast<std::int32_t>(le32(b, 22));
  h.bits = le16(b, 28);
  h.compression = le32(b, 30);
  h.colors = le32(b, 46);
  if (h.compression == 3 || h.compression == 6) {
    // The masks follow a short header, or sit inside a longer one.
    std::size_t at = 54;
    std::size_t count = h.compression == 6 ? 4 : 3;
    // From 56 bytes on the header itself has room for the alpha mask. A 40-byte header with
    // compression 3 has three masks and so needs 66 bytes in all.
    if (h.header_size >= 56) count = 4;
    if (b.size() < at + count * 4) return std::unexpected(std::string("BMP 文件头不完整"));
    for (std::size_t i = 0; i < count; ++i) h.masks[i] = le32(b, at + i * 4);
  } else if (h.bits == 16) {
    h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f;
  } else if (h.bits == 32) {
    // The alpha mask stays 0, so bmp_decode ignores the fourth byte and makes the pixels opaque.
    h.masks[0] = 0x00ff0000, h.masks[1] = 0x0000ff00, h.masks[2] = 0x000000ff;
  }
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
    return std::unexpected(std::string("BMP 图像尺寸无效"));
  return h;
}

ImageSize bmp_dims(const BmpHeader& h) {
  return {static_cast<std::uint32_t>(h.width),
          static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height)};
}

ImageResult<ImageSize> bmp_size(std::string_view bytes) {
  auto h = bmp_header(bytes);
  if (!h) return std::unexpected(h.error());
  return bmp_dims(*h);
}

// The value of `mask` in `v`, widened to 8 bits.
unsigned char masked(std::uint32_t v, std::uint32_t mask) {
  // __builtin_ctz is undefined for 0, and a channel without a mask has no value to read.
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  std::uint32_t bits = mask >> shift;
  std::uint32_t x = (v & mask) >> shift;
  // Scales to 0..255 with rounding. For mask 0x7c00 `bits` is 31, so 31 gives (7905 + 15) / 31 =
  // 255 and 16 gives 4095 / 31 = 132.
  return static_cast<unsigned char>(bits == 0xff ? x : (x * 255 + bits / 2) / bits);
}

ImageResult<Bitmap> bmp_decode(std::string_view b) {
  auto hh = bmp_header(b);
  if (!hh) return std::unexpected(hh.error());
  const BmpHeader& h = *hh;
  if (h.compression != 0 && h.compression != 3 && h.compression != 6)
    return std::unexpected(std::string("不支持这种 BMP 压缩方式"));
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
    return std::unexpected(std::string("不支持这种 BMP 颜色位数"));
  ImageSize size = bmp_dims(h);
  if (!fits_memory(size.width, size.height)) return too_big();
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes with one of padding.
  std::uint64_t stride = ((static_cast<std::uint64_t>(size.width) * h.bits + 31) / 32) * 4;
  // The offset is compared first so that the subtraction cannot wrap. After this check the row
  // reads in the loop need no bounds test.
  if (h.pixel_offset > b.size() || stride * size.height > b.size() - h.pixel_offset)
    return std::unexpected(std::string("BMP 图像数据不完整"));
  // The palette follows the header: 3 bytes an entry after a short header, 4 otherwise.
  std::size_t entry = h.header_size == 12 ? 3 : 4;
  // With a 40-byte header and compression 3, the three masks take 12 bytes between header and
  // palette.
  std::size_t palette_at =
      14 + h.header_size + (h.compression == 3 && h.header_size == 40 ? 12 : 0);
  // A color count of 0 stands for the full palette, 16 entries at 4 bits.
  std::size_t palette_count = h.bits <= 8 ? (h.colors ? h.colors : (1u << h.bits)) : 0;
  // The palette has to end before the pixels, whose offset is already known to lie within the
  // data, so the lookups below stay in range.
  if (palette_count > 256 || palette_at + palette_count * entry > h.pixel_offset)
    return std::unexpected(std::string("BMP 调色板不完整"));
  bool has_alpha = h.masks[3] != 0;
  Bitmap out{size.width, size.height, {}};
  out.rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    // Rows are stored from the bottom unless the height is negative: at height 3, output row 0
    // comes from stored row 2.
    std::uint32_t src_row = h.height < 0 ? y : size.height - 1 - y;
    std::string_view row = b.substr(h.pixel_offset + src_row * stride, stride);
    auto* px = reinterpret_cast<unsigned char*>(out.rgba.data()) +
               static_cast<std::size_t>(y) * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x, px += 4) {
      if (h.bits <= 8) {
        std::uint32_t bit = x * h.bits;
        auto byte = static_cast<unsigned char>(row[bit / 8]);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and shifts
        // byte 1 by 4; x = 3 starts at bit 12 and shifts it by 0.
        std::uint32_t index = (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        // The file may declare fewer colors than the index can express; entry 0 exists because the
        // count is at least 1.
        if (index >= palette_count) index = 0;
        std::size_t at = palette_at + index * entry;
        // Palette entries and 24-bit pixels are stored blue, green, red, so the order is reversed.
        px[0] = static_cast<unsigned char>(b[at + 2]);
        px[1] = static_cast<unsigned char>(b[at + 1]);
        px[2] = static_cast<unsigned char>(b[at]);
        px[3] = 0xff;
      } else if (h.bits == 24) {
        px[0] = static_cast<unsigned char>(row[x * 3 + 2]);
        px[1] = static_cast<unsigned char>(row[x * 3 + 1]);
        px[2] = static_cast<unsigned char>(row[x * 3]);
        px[3] = 0xff;
      } else {
        std::uint32_t v = h.bits == 16 ? le16(row, x * 2) : le32(row, x * 4);
        px[0] = masked(v, h.masks[0]);
        px[1] = masked(v, h.masks[1]);
        px[2] = masked(v, h.masks[2]);
        px[3] = has_alpha ? masked(v, h.masks[3]) : 0xff;
      }
    }
  }
  return out;
}

}  // namespace

// Goes by the leading bytes alone; a match does not mean the rest can be decoded.
std::optional<ImageFormat> detect_image_format(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::Gif;
  // RIFF also holds other kinds of files, such as WAV sound, so the type at offset 8 decides.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
    return ImageFormat::Webp;
  // The length is tested before le32 reads bytes 14 to 17.
  if (starts_with(bytes, "BM") && bytes.size() >= 18 && known_bmp_header(le32(bytes, 14)))
    return ImageFormat::Bmp;
  return std::nullopt;
}

// Bmp leaves the switch for the final return, as in the two dispatchers below. A format added to
// the enum needs its own case in all three, or it would be handled as BMP.
std::string_view image_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpg";
    case ImageFormat::Gif:
      return "gif";
    case ImageFormat::Webp:
      return "webp";
    case ImageFormat::Bmp:
      break;
  }
  return "bmp";
}

// Does not apply the memory limit, so it can answer a size for a picture that decode_image
// refuses.
ImageResult<ImageSize> read_image_size(ImageFormat format, std::string_view bytes) {
  switch (format) {
    case ImageFormat::Png:
      return png_size(bytes);
    case ImageFormat::Jpeg:
      return jpeg_size(bytes);
    case ImageFormat::Gif:
      return gif_size(bytes);
    case ImageFormat::Webp:
      return webp_size(bytes);
    case ImageFormat::Bmp:
      break;
  }
  return bmp_size(bytes);
}

ImageResult<Bitmap> decode_image(ImageFormat format, std::string_view bytes) {
  switch (format) {
    case ImageFormat::Png:
      return png_decode(bytes);
    case ImageFormat::Jpeg:
      return jpeg_decode(bytes);
    case ImageFormat::Gif:
      return gif_decode(bytes);
    case ImageFormat::Webp:
      return webp_decode(bytes);
    case ImageFormat::Bmp:
      break;
  }
  return bmp_decode(bytes);
}

// Fits the size into a square of side `box` and keeps the proportions: 4000 x 100 in 320 has
// factor 0.08 and gives 320 x 8. A side that rounds to 0 becomes 1. The factor is not capped, so a
// smaller picture grows to the box. Both sides must be above zero, as they are divisors.
ImageSize thumbnail_size(ImageSize size, std::uint32_t box) {
  double factor =
      std::min(static_cast<double>(box) / size.width, static_cast<double>(box) / size.height);
  auto side = [&](std::uint32_t v) {
    auto r = static_cast<std::uint32_t>(std::lround(v * factor));
    return r < 1 ? 1u : r;
  };
  return {side(size.width), side(size.height)};
}

// Each target pixel averages a small grid of source samples: fast on a
// large picture, and without the shimmer of a single sample.
Bitmap scale_bitmap(const Bitmap& from, ImageSize to) {
  Bitmap out{to.width, to.height, {}};
  out.rgba.resize(static_cast<std::size_t>(to.width) * to.height * 4);
  const double sx = static_cast<double>(from.width) / to.width;
  const double sy = static_cast<double>(from.height) / to.height;
  // The grid follows the larger reduction: a ratio of 2 takes 2 x 2 samples, 12.5 is held at 4 x
  // 4, and an enlargement takes one, the nearest pixel.
  const int grid = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 4);
  const auto* src = reinterpret_cast<const unsigned char*>(from.rgba.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.rgba.data());
  for (std::uint32_t y = 0; y < to.height; ++y) {
    for (std::uint32_t x = 0; x < to.width; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int gy = 0; gy < grid; ++gy) {
        // Samples lie at the centers of the grid cells: at ratio 2, target row 0 reads 0.25 * 2
        // and 0.75 * 2, source rows 0 and 1. The min guards against rounding past the last row.
        auto py = std::min<std::uint32_t>(static_cast<std::uint32_t>((y + (gy + 0.5) / grid) * sy),
                                          from.height - 1);
        for (int gx = 0; gx < grid; ++gx) {
          auto px = std::min<std::uint32_t>(
              static_cast<std::uint32_t>((x + (gx + 0.5) / grid) * sx), from.width - 1);
          const unsigned char* p = src + (static_cast<std::size_t>(py) * from.width + px) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      unsigned n = static_cast<unsigned>(grid * grid);
      // Adding half of `n` rounds to nearest: four samples summing to 42 give 44 / 4 = 11. `dst`
      // simply advances, so the loops must stay in row order.
      for (int c = 0; c < 4; ++c) *dst++ = static_cast<unsigned char>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// WebP allows at most 16383 pixels a side, so a larger bitmap ends in the error below.
ImageResult<std::string> encode_webp_lossless(const Bitmap& bitmap) {
  std::uint8_t* data = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(
      reinterpret_cast<const std::uint8_t*>(bitmap.rgba.data()), static_cast<int>(bitmap.width),
      static_cast<int>(bitmap.height), static_cast<int>(bitmap.width * 4), &data);
  if (size == 0) {
    WebPFree(data);
    return std::unexpected(std::string("无法编码 WebP 缩略图"));
  }
  // The buffer was allocated by libwebp, so it is copied and then released with WebPFree.
  std::string out(reinterpret_cast<const char*>(data), size);
  WebPFree(data);
  return out;
}

ImageResult<std::string> encode_png(const Bitmap& bitmap) {
  std::string out;
  // `out` lives here rather than in png_write_rows, so a jump out of the codec skips no
  // destructor. Bytes written before a failure are dropped with it.
  PngWriteState state{&out};
  if (!png_write_rows(state, bitmap))
    return std::unexpected(std::string(*state.message ? state.message : "无法编码 PNG"));
  return out;
}

}  // namespace quillstead::inspiration
