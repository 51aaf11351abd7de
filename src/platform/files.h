// Plain POSIX file operations the book code needs from the platform: a move
// that never replaces its target, flushing to disk, and showing a file in the
// file manager.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillstead::platform {

// Moves `from` to `to`; an existing `to` is refused (EEXIST), never replaced.
// Uses renameat2(RENAME_NOREPLACE) and, where the file system does not support
// it, a hard link followed by unlinking the source.
std::expected<void, std::error_code> move_no_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Flushes what was written to `path` (a file, or a folder's entries after a
// rename or create in it) down to the disk.
std::expected<void, std::error_code> sync_to_disk(const std::filesystem::path& path);

// Asks the desktop's file manager to show `file` selected (over D-Bus), or
// opens its folder with xdg-open when no file manager answers that call.
// Programs are started from an argument vector, never through a shell, and are
// not waited for beyond the D-Bus call.
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file);

// "file://" followed by the absolute path with every byte outside the
// unreserved set and "/" written as %XX.
std::string file_uri(const std::filesystem::path& absolute);

// Device and inode: the same file under every path that leads to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` leads to, following links.
std::expected<FileIdentity, std::error_code> file_identity(const std::filesystem::path& path);

// A read-only descriptor of a regular file for an advisory whole-file lock
// (flock, which Linux keeps apart from SQLite's fcntl locks), with the identity
// of the file it is open on. Never blocks on a FIFO or a device.
struct LockHandle {
  int fd = -1;
  FileIdentity identity;
};
std::expected<LockHandle, std::error_code> open_lock_handle(const std::filesystem::path& path);

// Takes the exclusive lock without waiting: false when another open file
// (another program, or another descriptor) holds it.
std::expected<bool, std::error_code> try_lock_exclusive(int fd);
void unlock(int fd);
// The file has no name left in any folder.
bool file_unlinked(int fd);
void close_descriptor(int fd);

}  // namespace quillstead::platform
