// The record of the open book's last backup, kept in AppState's last_backup
// slot: which book, and the change signature of its files at the last copy
// or the last check that found nothing to copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillstead::backup {

struct FileStamp {
  bool known = false;
  std::int64_t modified = 0;  // last-write time in nanoseconds; meaningful when known
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.known == b.known && (!a.known || a.modified == b.modified);
  }
};

struct BackupRecord {
  std::optional<std::filesystem::path> path;
  std::optional<std::vector<FileStamp>> signature;
};

}  // namespace quillstead::backup
