// Plain POSIX file operations the book code needs from the platform: a move
// that never replaces its target, flushing to disk, private folders, files
// created only where nothing stands yet, and showing a file in the file manager.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillstead::platform {

// Moves `from` to `to`; an existing `to` is refused (EEXIST), never replaced.
// Uses renameat2(RENAME_NOREPLACE) and, where the file system does not support
// it, a hard link followed by unlinking the source.
std::expected<void, std::error_code> move_no_replace(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Flushes what was written to `path` (a file, or a folder's entries after a
// rename or create in it) down to the disk.
std::expected<void, std::error_code> sync_to_disk(const std::filesystem::path& path);

// Folders the program keeps for itself and the files it writes into them.
inline constexpr ::mode_t kPrivateFolderMode = 0700;
inline constexpr ::mode_t kPrivateFileMode = 0600;

// Creates `folder` and every missing parent, each new one with exactly `mode`
// whatever the umask. Folders that already exist keep the mode their owner
// gave them. A non-folder in the way is ENOTDIR.
std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder,
                                                    ::mode_t mode = kPrivateFolderMode);

// For a folder of our own that a library fills with modes of its own making
// (the web view's stored data): creates it like create_folders when missing,
// then makes it and every folder below it 0700 and every file in it 0600.
// Links are neither followed nor changed; a link or a file at `folder` itself
// is ENOTDIR. Walks at most kMostPrivateTreeEntries entries.
inline constexpr int kMostPrivateTreeEntries = 100000;
std::expected<void, std::error_code> keep_folder_private(const std::filesystem::path& folder);

// An open file descriptor, closed with its owner.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  // Closes now; the close's own error (EIO after a failed write-back) is kept.
  std::expected<void, std::error_code> close();

 private:
  int fd_;
};

// Creates `file` for writing, refusing anything already at that name (a link
// planted there included: it is neither followed nor replaced), with exactly
// `mode` whatever the umask.
std::expected<FileHandle, std::error_code> create_exclusive(const std::filesystem::path& file,
                                                            ::mode_t mode);

// Makes `file` an empty private file when nothing stands at the name, so a
// database that SQLite then creates there is never readable by others; an
// existing file is left as it is.
std::expected<void, std::error_code> reserve_private_file(const std::filesystem::path& file);

struct CreatedFile {
  FileHandle handle;
  std::filesystem::path path;
};
// create_exclusive at "<prefix><16 random hex digits><suffix>"; a name that is
// taken is tried again with new digits.
std::expected<CreatedFile, std::error_code> create_unique_file(const std::filesystem::path& prefix,
                                                               std::string_view suffix,
                                                               ::mode_t mode);

// Writes `bytes` to `file` through a fresh temporary name beside it, on disk
// before the rename, so a crash leaves the old file or the new one whole. The
// rename itself is made durable as far as the folder allows.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& file,
                                                  std::string_view bytes, ::mode_t mode);

// replace_file in pieces: the bytes go to the temporary file as they come,
// and commit puts it on disk and renames it over the file. Dropped without
// a commit (or after a failed one), the temporary file is removed and the
// file stays untouched.
class ReplacingFile {
 public:
  // Through the temporary name given, as replace_file_through.
  static std::expected<ReplacingFile, std::error_code> through(const std::filesystem::path& temp,
                                                               const std::filesystem::path& file,
                                                               ::mode_t mode);
  ReplacingFile(CreatedFile temp, std::filesystem::path file);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  std::expected<void, std::error_code> write(std::string_view bytes);
  std::expected<void, std::error_code> commit() &&;

 private:
  CreatedFile temp_;
  std::filesystem::path file_;
};

// replace_file through the temporary name given, which must be in the same
// folder as `file` and is created only where nothing stands.
std::expected<void, std::error_code> replace_file_through(const std::filesystem::path& temp,
                                                          const std::filesystem::path& file,
                                                          std::string_view bytes, ::mode_t mode);

// The permission bits (rwx for owner, group and others) of what `path` names,
// following links; none when it cannot be inspected.
std::optional<::mode_t> permission_bits(const std::filesystem::path& path);

// Asks the desktop's file manager to show `file` selected (over D-Bus), or
// opens its folder with xdg-open when no file manager answers that call.
// Programs are started from an argument vector, never through a shell, and are
// not waited for beyond the D-Bus call. A failure is the system's error code,
// for the caller to say in the program's words.
std::expected<void, std::error_code> reveal_in_file_manager(const std::filesystem::path& file);

// Hands `target` (an address or a path) to xdg-open, from an argument vector,
// and does not wait for it.
std::expected<void, std::error_code> open_with_default_handler(const std::string& target);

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
// A lock that tells other processes a file is in use while it is being
// built: an open-file-description lock on one byte far past any content, so
// SQLite's own locks on the file never meet it and closing another descriptor
// does not drop it. It ends with the descriptor (or the process).
inline constexpr ::off_t kInUseLockByte = ::off_t{1} << 40;
std::expected<void, std::error_code> hold_in_use_lock(int fd);
// Whether some open descriptor, in any process, holds that lock on the
// regular file `fd` is open on. The error of a file system without such locks.
std::expected<bool, std::error_code> in_use_lock_held(int fd);

// The file has no name left in any folder.
bool file_unlinked(int fd);
void close_descriptor(int fd);

}  // namespace quillstead::platform
