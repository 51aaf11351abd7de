// The library's overview for the front ends: the books items can belong
// to, the inbox's size and the tags in use; the short summaries of the
// newest items and of those with a pending supplement; the folder's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inspiration/store.h"

namespace quillstead::inspiration {

struct CatalogBook {
  std::string uid;
  std::string title;
};

struct Catalog {
  std::vector<CatalogBook> books;  // by title, then uid, in byte order
  std::int64_t inbox = 0;          // live items of no book
  std::vector<std::string> tags;   // carried by a live item
  std::optional<std::string> recovered;
};

Result<Catalog> read_catalog(InspirationStore& store);

struct ItemSummary {
  std::int64_t id = 0;
  std::string body;  // "图片" for a picture, else the body's first 128 characters
  std::string note;  // its first 80 characters in the recent list
  std::optional<std::string> book_uid;
  bool pending = false;  // a supplement draft waits for it
};

inline constexpr int kRecentSummaries = 8;

// With an id that live item alone; without, the items with a supplement
// draft (newest draft first) and then the newest live items.
Result<std::vector<ItemSummary>> item_summaries(InspirationStore& store,
                                                std::optional<std::int64_t> id);

// The bytes of the files below `folder`, links neither counted nor
// followed; 0 for a folder that is not there.
Result<std::uint64_t> folder_size(const std::filesystem::path& folder);

}  // namespace quillstead::inspiration
