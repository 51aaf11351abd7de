// The inspiration library's managed state: its folder, the store opened on
// first use, and the clock its times and purges are read from. One lock
// guards the store; an operation that broke off while holding it marks it
// broken for the rest of the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace quillstead::inspiration {

struct InspirationStore;

// Unix seconds (UTC), 0 for a clock before 1970.
using Clock = std::function<std::int64_t()>;
std::int64_t unix_now_secs();

struct InspirationState {
  std::mutex mutex;
  std::filesystem::path folder;
  std::shared_ptr<InspirationStore> store;
  bool broken = false;
  Clock clock = unix_now_secs;
};

}  // namespace quillstead::inspiration
