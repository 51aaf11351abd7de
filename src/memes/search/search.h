// Searching the catalogue and finding the memes a text names. Nothing is
// indexed or cached: every call reads every live entry under the store lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"
#include "memes/db/records.h"
#include "memes/db/store.h"
#include "memes/db/view.h"

namespace quillstead::memes {

enum class SearchScope : std::uint8_t { All, Starred, Created, Edited, Hidden, Gone };

struct Filters {
  std::string query;
  SearchScope scope = SearchScope::All;
  std::string tag;
  std::string era;
  std::optional<std::uint8_t> risk;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> limit;
};

// The object form (unknown keys skipped, a scope also as {"name": null}) or
// the array form of up to seven values; the reader's problem otherwise.
std::expected<Filters, std::string> read_filters(const json::Json& value);

struct MemeItem {
  std::int64_t id = 0;
  std::string title;
  std::string summary;
  std::vector<std::string> aliases;
  std::string era;
  std::uint8_t risk = 0;
  bool starred = false;
  bool edited = false;
  bool gone = false;
  DetailState detail_state = DetailState::None;
};

struct SearchPage {
  bool has_more = false;
  std::uint64_t next_offset = 0;
  std::vector<MemeItem> items;
  std::uint64_t total = 0;
};

inline constexpr std::size_t kQueryChars = 2000;
inline constexpr std::size_t kFindChars = 12000;
inline constexpr std::uint64_t kDefaultPage = 60;
inline constexpr std::uint64_t kMaxPage = 100;

// Self-made, or any field edit, an author's risk or a note.
bool meme_is_edited(const MemeView& view);
MemeItem meme_item_from_view(MemeView&& view);
json::OrderedJson meme_items_json(const std::vector<MemeItem>& items);

// The engine over entries already loaded (load order kept for equal keys).
std::expected<SearchPage, AppError> search_entries(const std::vector<MemeEntry>& entries,
                                                   const Filters& filters, int visibility,
                                                   bool block_high);
// The views of the entries named in `text`, by first accepted mention.
std::expected<std::vector<MemeView>, AppError> find_in_entries(
    const std::vector<MemeEntry>& entries, std::string_view text, int visibility, bool block_high,
    std::size_t limit);

// The same under the store lock, opening "梗词库" in config_dir when needed.
std::expected<SearchPage, AppError> search_memes(MemeStoreSlot& slot,
                                                 const std::filesystem::path& config_dir,
                                                 const Filters& filters, int visibility,
                                                 bool block_high);
std::expected<std::vector<MemeView>, AppError> find_memes_in_text(
    MemeStoreSlot& slot, const std::filesystem::path& config_dir, std::string_view text,
    int visibility, bool block_high, std::size_t limit);

}  // namespace quillstead::memes
