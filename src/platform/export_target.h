// Files the author picks for an export: the target must be an absolute path
// of a plain file with the format's extension, and it is written through a
// temporary file beside it so that a failed export leaves the old file whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "error/app_error.h"
#include "platform/files.h"

namespace quillstead::platform {

enum class ExportFormat : std::uint8_t { Fountain = 0, Txt = 1, Markdown = 2 };

// "fountain", "txt", "md".
std::string_view export_extension(ExportFormat format);

// Counts write attempts across the process; the first one takes 0.
inline std::atomic<std::uint64_t> export_temp_counter{0};

// Script "请选择与导出格式对应的文件位置" for a relative path or a file name
// without the format's extension (ASCII letters in any case), Script
// "请选择普通文件作为导出目标" for a folder or a link at the path (not
// followed), else the bytes written over the target; Io when writing fails.
// No temporary file stays behind unless deleting it failed too.
std::expected<void, AppError> check_export_target(const std::filesystem::path& path,
                                                  ExportFormat format, std::string_view bytes);

// The same checks, then the temporary file opened for the bytes to come in
// pieces; the target is replaced only at its commit.
std::expected<ReplacingFile, AppError> open_export_target(const std::filesystem::path& path,
                                                          ExportFormat format);

// A ReplacingFile written on a thread of its own, so the next pieces are
// made while the last ones go to disk. At most kQueued pieces wait; a write
// failure fails the next write (or the commit), and later pieces are dropped.
// Dropped without a commit, the thread stops and the temporary file goes.
class QueuedFile {
 public:
  static constexpr std::size_t kQueued = 2;

  explicit QueuedFile(ReplacingFile file);
  QueuedFile(const QueuedFile&) = delete;
  QueuedFile& operator=(const QueuedFile&) = delete;
  ~QueuedFile();

  // Queues a copy of `bytes`, waiting while the queue is full.
  std::expected<void, std::error_code> write(std::string_view bytes);
  // The same with the piece's own buffer, not a copy of it: the piece is
  // left holding a written piece's emptied buffer, or nothing.
  std::expected<void, std::error_code> take(std::string& piece);
  // Every queued piece written, then the file committed.
  std::expected<void, std::error_code> commit() &&;

 private:
  void run();
  std::expected<void, std::error_code> drain();

  ReplacingFile file_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // written pieces, their memory reused
  bool closing_ = false;
  std::error_code failed_;
  std::thread writer_;
};

}  // namespace quillstead::platform
