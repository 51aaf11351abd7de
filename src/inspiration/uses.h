// The places in books where items were used: one row per item, book,
// target and draft.
#pragma once

#include <cstdint>
#include <string_view>

#include "inspiration/store.h"

namespace quillstead::inspiration {

// The book a use is recorded in: the one open in the main window.
struct UseBook {
  std::string_view uid;
  std::string_view title;
  std::string_view path;
};

struct UsePlace {
  std::int64_t draft_id = 0;
  std::string_view target;  // "chapter:", "script:" or "event:" and a reference
  std::string_view label;
};

// A kind of "chapter", "script" or "event", its first colon, and a
// reference of 1 to 160 bytes.
bool is_use_target(std::string_view target);

// Records the book and the use of a live item; marking the same place again
// refreshes its label and time. Nothing is written when it fails.
Result<void> mark_item_used(InspirationStore& store, const UseBook& book, std::int64_t item_id,
                            const UsePlace& place);

Result<void> unmark_use(InspirationStore& store, std::int64_t use_id);

}  // namespace quillstead::inspiration
