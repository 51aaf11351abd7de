// The front end embedded in the executable: every file stored Brotli-compressed
// under its absolute path ("/index.html", "/assets/…"). Lookups never allocate;
// only `read` decompresses.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillstead::assets {

namespace detail {
struct AssetRecord {
  const char* path;
  std::size_t offset;
  std::size_t packed_size;
  std::size_t size;
};
extern const AssetRecord kRecords[];
extern const std::size_t kRecordCount;
}  // namespace detail

struct Asset {
  std::string_view path;
  std::span<const unsigned char> packed;  // Brotli stream
  std::size_t size;                       // unpacked size
  std::string_view content_type;
};

// The asset at `path` (query and fragment must already be stripped).
std::optional<Asset> find(std::string_view path);

// The unpacked bytes; none when the stored stream is damaged.
std::optional<std::string> read(const Asset& asset);

// Every embedded path, sorted.
std::span<const detail::AssetRecord> all();

// Content type for a file name by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace quillstead::assets
