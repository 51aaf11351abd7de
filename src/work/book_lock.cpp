#include "work/book_lock.h"

#include <map>
#include <mutex>
#include <utility>

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

// One descriptor per file for the whole process. It is kept open after its
// last holder unlocks: closing any descriptor of a file drops every fcntl
// lock this process holds on it, and SQLite's connections to the book rely on
// those. Only a file that no longer has a name is let go.
struct Entry {
  int fd = -1;
  int holders = 0;
};

struct Registry {
  std::mutex mutex;
  std::map<platform::FileIdentity, Entry> entries;
};

// Never destroyed: an open book may still let go of its lock during exit.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

AppError book_in_use_error() {
  return AppError::script("这本书正在另一个程序中打开，请先在那里关闭它");
}

BookLock::BookLock(BookLock&& other) noexcept
    : id_(other.id_), held_(std::exchange(other.held_, false)) {}

BookLock& BookLock::operator=(BookLock&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void BookLock::release() {
  if (!std::exchange(held_, false)) return;
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  auto it = r.entries.find(id_);
  if (it == r.entries.end() || --it->second.holders > 0) return;
  platform::unlock(it->second.fd);
  if (platform::file_unlinked(it->second.fd)) {
    platform::close_descriptor(it->second.fd);
    r.entries.erase(it);
  }
}

std::expected<BookLock, AppError> lock_book(const fs::path& main_file) {
  // A file that cannot be locked here (unreadable, or on a file system
  // without flock) opens unlocked; the openers answer for the file itself.
  auto id = platform::file_identity(main_file);
  if (!id) return BookLock();
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  auto it = r.entries.find(*id);
  if (it == r.entries.end()) {
    auto handle = platform::open_lock_handle(main_file);
    if (!handle) return BookLock();
    // The path may have been replaced since it was looked up: key by the
    // file the descriptor is really open on. Should that file have an entry
    // already, the spare descriptor is left open, for the reason above.
    it = r.entries.try_emplace(handle->identity, Entry{handle->fd, 0}).first;
  }
  Entry& entry = it->second;
  if (entry.holders == 0) {
    auto taken = platform::try_lock_exclusive(entry.fd);
    if (!taken) return BookLock();
    if (!*taken) return std::unexpected(book_in_use_error());
  }
  ++entry.holders;
  return BookLock(it->first);
}

}  // namespace quillstead::work
