// Reading items: the one record in which an item reaches the front ends,
// the statement that reads its columns, and the loads of one item with its
// tags and uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspiration/store.h"
#include "json/writer.h"

namespace quillstead::inspiration {

struct ItemSource {
  std::string app;
  std::string title;
  std::string url;
};

struct ItemUse {
  std::int64_t id = 0;
  std::string book_uid;
  std::string book_path;
  std::int64_t draft_id = 0;
  std::string target;
  std::string label;
};

struct InspirationItem {
  std::int64_t id = 0;
  std::string kind;
  std::string body;
  std::string note;
  std::optional<std::string> image_path;
  std::optional<std::string> thumbnail_path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::string ocr;
  ItemSource source;
  std::optional<std::string> book_uid;
  bool starred = false;
  bool is_private = false;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> deleted_at;
  std::vector<std::string> tags;
  std::vector<ItemUse> uses;
};

// The sixteen columns of `items i`, without a condition of its own.
extern const std::string_view kItemSelect;

Result<InspirationItem> read_item_row(const std::filesystem::path& folder,
                                      const db::Statement& row);
Result<void> load_item_tags_and_uses(InspirationStore& store, InspirationItem& item);
// "找不到这条灵感。" for an id no row has.
Result<InspirationItem> load_inspiration_item(InspirationStore& store, std::int64_t id);

void write_item(json::TextWriter& w, const InspirationItem& item);

}  // namespace quillstead::inspiration
