// Bringing items into the library: texts (text, link or note), and files
// stored under the digest of their bytes, images with a thumbnail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "inspiration/store.h"

namespace quillstead::inspiration {

// Where an item came from; all empty for what the author typed or pasted.
struct CaptureSource {
  std::string app;
  std::string title;
  std::string url;
};

struct StoredFile {
  std::string name;  // digest, a dot, the extension
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool is_image = false;
};

inline constexpr std::size_t kMaxTextBytes = 2'097'152;
inline constexpr std::size_t kMaxFileBytes = 20'971'520;
inline constexpr std::uint64_t kMaxPixels = 100'000'000;
inline constexpr std::uint32_t kThumbnailBox = 320;

// An http or https address with a host and without any white space.
bool is_link(std::string_view trimmed);

Result<std::int64_t> insert_text_item(InspirationStore& store, std::string_view text, bool is_note,
                                      const CaptureSource& source,
                                      const std::optional<std::string>& book_uid);

Result<StoredFile> save_inspiration_file(const std::filesystem::path& folder,
                                         std::string_view bytes, bool image_required);

// Nothing written when a regular file already stands at `path`.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

Result<std::int64_t> insert_file_item(InspirationStore& store, std::string_view bytes,
                                      std::string_view name, bool image_required,
                                      const CaptureSource& source,
                                      const std::optional<std::string>& book_uid);

}  // namespace quillstead::inspiration
