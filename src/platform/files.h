// Plain POSIX file operations the book code needs from the platform: a move
// that never replaces its target, flushing to disk, and showing a file in the
// file manager.
#pragma once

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

}  // namespace quillstead::platform
