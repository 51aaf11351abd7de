/*
 * Finds embedded files by path in a sorted record table and unpacks them on request. find ties a
 * record to its slice of the shared blob without copying it, and read later decompresses that
 * slice into a new string.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

// One array holds the packed streams; each record's offset and packed_size cut out its own.
extern "C" const unsigned char qs_asset_blob[];

namespace quillstead::assets {

std::span<const detail::AssetRecord> all() { return {detail::kRecords, detail::kRecordCount}; }

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".ts", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must come after the last slash: "/v1.2/readme" has no extension and gets the fallback
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    auto ext = path.substr(dot);
    for (auto& [e, type] : kTypes) {
      // Only the path's letters are lowered, so ".PNG" finds ".png"; the table's own entries must
      // stay in lower case.
      if (ext.size() == e.size() &&
          std::equal(ext.begin(), ext.end(), e.begin(),
                     [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

std::optional<Asset> find(std::string_view path) {
  auto records = all();
  // The binary search relies on kRecords being sorted by path in byte order; an entry out of place
  // could be missed.
  auto it = std::lower_bound(records.begin(), records.end(), path,
                             [](const detail::AssetRecord& r, std::string_view p) {
                               return std::string_view(r.path) < p;
                             });
  if (it == records.end() || std::string_view(it->path) != path) return std::nullopt;
  return Asset{
      it->path, {qs_asset_blob + it->offset, it->packed_size}, it->size, content_type_for(path)};
}

std::optional<std::string> read(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so a stream
  // that unpacks to fewer bytes than recorded is refused as well.
  std::size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(asset.packed.size(), asset.packed.data(), &out_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) return std::nullopt;
  return out;
}

}  // namespace quillstead::assets
