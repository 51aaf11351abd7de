// The open book held in `book_slot`. The book files code fills in the rest of
// its members (connection, draft, session, job slots) as it arrives.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quillstead::work {

struct OpenBook {
  std::filesystem::path main_path;
  std::int64_t draft_id = 1;
  // Background jobs keep this and compare it to notice a book or draft switch.
  std::uint64_t token = 0;
};

}  // namespace quillstead::work
