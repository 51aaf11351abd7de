/*
 * Checks the path chosen for an export and writes the bytes to a temporary file in the same
 * folder, which takes the target's place at commit. check_export_target does this in one go, while
 * open_export_target hands back the open file for pieces. QueuedFile moves the writing to its own
 * thread: the caller and that thread share the queue, the spare buffers and the two state members
 * under one mutex, and one condition variable wakes both sides. Nothing may be queued after
 * commit, because the thread that empties the queue has ended.
 */
#include "platform/export_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

constexpr ::mode_t kExportFileMode = 0644;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `want` must be lower case, since only the path's side is folded. "Act.1.MD" matches "md" because
// the last dot, at index 5, starts the extension; ".md" has its only dot at 0 and so counts as
// having none.
bool has_extension(const fs::path& path, std::string_view want) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != want.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (ascii_lower(ext[i]) != want[i]) return false;
  return true;
}

// A folder, or a link of any kind, at the path itself.
bool names_folder_or_link(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;  // nothing there, or unknown: try the write
  return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

}  // namespace

std::string_view export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Fountain:
      return "fountain";
    case ExportFormat::Txt:
      return "txt";
    case ExportFormat::Markdown:
      return "md";
  }
  return "";
}

std::expected<ReplacingFile, AppError> open_export_target(const fs::path& path,
                                                          ExportFormat format) {
  if (!path.is_absolute() || !has_extension(path, export_extension(format)))
    return std::unexpected(AppError::script("请选择与导出格式对应的文件位置"));
  if (names_folder_or_link(path))
    return std::unexpected(AppError::script("请选择普通文件作为导出目标"));
  // The process id keeps two running programs apart and the counter two attempts in one: process
  // 812's second attempt takes "-812-1.tmp".
  const std::uint64_t attempt = export_temp_counter.fetch_add(1);
  const fs::path temp = path.parent_path() / (".dirad-script-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(attempt) + ".tmp");
  auto out = ReplacingFile::through(temp, path, kExportFileMode);
  if (!out) return std::unexpected(AppError::io(out.error()));
  return std::move(*out);
}

std::expected<void, AppError> check_export_target(const fs::path& path, ExportFormat format,
                                                  std::string_view bytes) {
  auto out = open_export_target(path, format);
  if (!out) return std::unexpected(std::move(out.error()));
  if (auto written = out->write(bytes); !written)
    return std::unexpected(AppError::io(written.error()));
  if (auto committed = std::move(*out).commit(); !committed)
    return std::unexpected(AppError::io(committed.error()));
  return {};
}

// The thread runs at once and uses the other members, so writer_ has to stay the last one
// declared.
QueuedFile::QueuedFile(ReplacingFile file) : file_(std::move(file)), writer_([this] { run(); }) {}

QueuedFile::~QueuedFile() {
  {
    std::lock_guard lock(mu_);
    // Pieces still waiting are dropped, so the join waits for at most the one being written.
    queue_.clear();
    closing_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void QueuedFile::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
    // Closing ends the loop only once the queue is empty, which is how drain gets the waiting
    // pieces written.
    if (queue_.empty()) return;
    std::string piece = std::move(queue_.front());
    queue_.pop_front();
    if (!failed_) {
      // Unlocked during the disk write so the caller can queue meanwhile; with kQueued at 2, up to
      // three pieces are then pending.
      lock.unlock();
      auto written = file_.write(piece);
      lock.lock();
      if (!written) failed_ = written.error();
    }
    piece.clear();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

std::expected<void, std::error_code> QueuedFile::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queue_.size() < kQueued || failed_; });
  if (failed_) return std::unexpected(failed_);
  std::string piece;
  if (!spare_.empty()) {
    piece = std::move(spare_.back());
    spare_.pop_back();
  }
  piece.assign(bytes);
  queue_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
  return {};
}

std::expected<void, std::error_code> QueuedFile::take(std::string& piece) {
  if (piece.empty()) return {};
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queue_.size() < kQueued || failed_; });
  // On failure the caller's piece keeps its bytes, as nothing has been moved yet.
  if (failed_) return std::unexpected(failed_);
  queue_.push_back(std::move(piece));
  piece.clear();
  if (!spare_.empty()) {
    piece.swap(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  return {};
}

std::expected<void, std::error_code> QueuedFile::drain() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
  // Read without the lock: the join has ended the only other thread that touches it.
  if (failed_) return std::unexpected(failed_);
  return {};
}

std::expected<void, std::error_code> QueuedFile::commit() && {
  if (auto drained = drain(); !drained) return drained;
  return std::move(file_).commit();
}

}  // namespace quillstead::platform
