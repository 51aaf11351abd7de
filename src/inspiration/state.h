// The inspiration library's managed state: its folder, the store opened on
// first use, and the day of the last trash purge. One lock guards it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace quillstead::inspiration {

struct InspirationStore;

struct InspirationState {
  std::mutex mutex;
  std::filesystem::path folder;
  std::shared_ptr<InspirationStore> store;
  std::optional<std::int64_t> last_purge_day;
};

}  // namespace quillstead::inspiration
