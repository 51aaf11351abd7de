// One page of the wiki's catalogue as the sync reads it, and the checks a
// page passes before any of it may reach "memes.db".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "memes/db/records.h"

namespace quillstead::memes {

inline constexpr std::string_view kEmptyCatalogue =
    "梗维基返回了空目录，本机词库已保留，请稍后重试";
inline constexpr std::string_view kBadCatalogue = "梗维基目录格式不正确，本机词库已保留";
inline constexpr std::size_t kPageSize = 30;

struct Listing {
  std::uint32_t schema_version = 0;
  std::vector<SiteEntry> items;
  std::uint64_t offset = 0;
  bool has_more = false;
};

// The whole body as one Listing (object or positional array); the reader's
// own text on failure, which callers never show.
std::expected<Listing, std::string> read_listing(std::string_view body);
std::expected<std::vector<SiteEntry>, std::string> read_site_entries(const json::Json& items);

// The author's text of the first check that fails, in order: version, empty
// catalogue, format.
std::expected<void, std::string> check_listing_page(const Listing& page,
                                                    std::uint64_t requested_offset);

}  // namespace quillstead::memes
