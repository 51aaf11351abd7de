/*
 * Carries out folder creation, file replacement, moves, locks and the start of helper programs
 * through Linux system calls, with failures returned as error codes. Replacement is layered:
 * create_exclusive opens a new file, create_unique_file gives it a random name, and ReplacingFile
 * writes, syncs and renames it, or removes it when no commit succeeds. The lock functions take raw
 * descriptors that the caller owns and must keep open while the lock matters. Where a clean-up
 * call such as close or unlink follows a failure, errno is captured first, because that call may
 * overwrite it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

// Handed on to the child programs, which find the session bus and the display through it.
extern char** environ;

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

int rename_noreplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
  // The same answer a kernel without the call gives, so move_no_replace falls back to a hard link
  // in both cases.
  errno = ENOSYS;
  return -1;
#endif
}

// Starts `argv` without a shell; answers the child's pid or the errno.
std::expected<pid_t, int> spawn(const std::vector<std::string>& argv) {
  // The pointers lead into `argv`, which must outlive the spawn call and hold at least the
  // program's name. The array ends with a null pointer, as the exec family requires.
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's chatter stays out of our streams.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself rather than setting errno, and looks the program
  // up in PATH.
  int rc = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

// Answers -1 when a signal ended the child or waiting failed, so 0 always means a normal,
// successful exit.
int wait_exit_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The umask may have taken bits away at creation; the mode asked for is the
// mode wanted. A set-group-id bit a new folder inherited from its parent stays.
bool set_exact_mode(int fd, ::mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // With a umask of 027, a file asked for as 0644 is created as 0640 and changed back here. When
  // the bits already match, fchmod is not called at all.
  return (st.st_mode & 0777) == mode || ::fchmod(fd, mode | (st.st_mode & S_ISGID)) == 0;
}

}  // namespace

std::expected<void, std::error_code> create_folders(const fs::path& folder, ::mode_t mode) {
  fs::path partial;
  // Goes down from the root one part at a time: "/a/b" tries "/a", then "/a/b". The root, "." and
  // ".." join the path but are never created.
  for (const auto& part : folder) {
    partial /= part;
    if (part == partial.root_path() || part.empty() || part == "." || part == "..") continue;
    if (::mkdir(partial.c_str(), mode) == 0) {
      // Opened without following links: what gets the mode is the folder just made.
      int fd = ::open(partial.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return std::unexpected(last_error());
      bool set = set_exact_mode(fd, mode);
      int err = errno;
      ::close(fd);
      if (!set) return std::unexpected(std::error_code(err, std::generic_category()));
      continue;
    }
    // An existing entry is fine as long as it is a folder. stat follows links here, so a link to a
    // folder is accepted as a parent.
    if (errno != EEXIST) return std::unexpected(last_error());
    struct stat st {};
    if (::stat(partial.c_str(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISDIR(st.st_mode))
      return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

std::expected<void, std::error_code> keep_folder_private(const fs::path& folder) {
  if (auto made = create_folders(folder); !made) return made;
  struct stat st {};
  // create_folders accepts a link to a folder, so the last part is looked at again without
  // following links before any mode is changed.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return std::unexpected(last_error());
  std::error_code ec;
  int seen = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator() && seen < kMostPrivateTreeEntries;
       it.increment(ec), ++seen) {
    // Not following links: a link is never a way out of the tree.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // The iterator enters a folder only at the next increment, so a subfolder gets its owner
    // permissions before it is read. Comparing with 07777 also catches set-id and sticky bits,
    // which the new mode clears.
    if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != kPrivateFolderMode)
      (void)::chmod(it->path().c_str(), kPrivateFolderMode);
    else if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != kPrivateFileMode)
      (void)::chmod(it->path().c_str(), kPrivateFileMode);
  }
  if (ec) return std::unexpected(ec);
  return {};
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() { (void)close(); }

std::expected<void, std::error_code> FileHandle::close() {
  if (fd_ < 0) return {};
  // The descriptor is given up before the close, so the destructor cannot close the same number
  // again after another open has reused it. Linux releases it even on EINTR, hence no retry and no
  // error.
  int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

std::expected<FileHandle, std::error_code> create_exclusive(const fs::path& file, ::mode_t mode) {
  // O_EXCL refuses a link at the name, dangling or not; O_NOFOLLOW says so twice.
  FileHandle handle(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (handle.get() < 0) return std::unexpected(last_error());
  // A file whose mode cannot be set is removed again, so a failure leaves nothing at the name.
  if (!set_exact_mode(handle.get(), mode)) {
    auto err = last_error();
    (void)handle.close();
    ::unlink(file.c_str());
    return std::unexpected(err);
  }
  return handle;
}

std::expected<void, std::error_code> reserve_private_file(const fs::path& file) {
  auto made = create_exclusive(file, kPrivateFileMode);
  // A name already taken counts as success, and that file is not opened or altered. A new one is
  // closed, empty, when `made` goes out of scope.
  if (!made && made.error() != std::errc::file_exists) return std::unexpected(made.error());
  return {};
}

std::expected<CreatedFile, std::error_code> create_unique_file(const fs::path& prefix,
                                                               std::string_view suffix,
                                                               ::mode_t mode) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Attempts 0 to 3 make four names at most; a clash on the fourth is returned as file_exists.
  // Other errors end the loop at once, since a new name would not cure them.
  for (int attempt = 0;; ++attempt) {
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
      return std::unexpected(last_error());
    std::string name = prefix.filename().native();
    for (unsigned char b : bytes) {
      // The high four bits come first, so byte 0xA7 becomes "a7" and eight bytes give 16 digits.
      name += kHex[b >> 4];
      name += kHex[b & 15];
    }
    name += suffix;
    fs::path path = prefix.parent_path() / name;
    auto made = create_exclusive(path, mode);
    if (made) return CreatedFile{std::move(*made), std::move(path)};
    // Someone else's file at a random name is a sign of trouble, not bad luck.
    if (made.error() != std::errc::file_exists || attempt == 3)
      return std::unexpected(made.error());
  }
}

ReplacingFile::ReplacingFile(CreatedFile temp, fs::path file)
    : temp_(std::move(temp)), file_(std::move(file)) {}

// The path is emptied explicitly because a moved-from path has no promised value, and the
// destructor reads a non-empty one as a temporary file still to be deleted.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : temp_{std::move(other.temp_.handle), std::exchange(other.temp_.path, {})},
      file_(std::move(other.file_)) {}

ReplacingFile::~ReplacingFile() {
  if (temp_.path.empty()) return;  // committed or moved away
  temp_.handle = FileHandle();
  std::error_code ignored;
  fs::remove(temp_.path, ignored);
}

std::expected<ReplacingFile, std::error_code> ReplacingFile::through(const fs::path& temp,
                                                                     const fs::path& file,
                                                                     ::mode_t mode) {
  auto handle = create_exclusive(temp, mode);
  if (!handle) return std::unexpected(handle.error());
  return ReplacingFile(CreatedFile{std::move(*handle), temp}, file);
}

std::expected<void, std::error_code> ReplacingFile::write(std::string_view bytes) {
  // One write call may take only part of the bytes; the loop continues with the rest and repeats a
  // call that a signal interrupted. After an error, part of the bytes may already be in the
  // temporary file.
  for (std::string_view rest = bytes; !rest.empty();) {
    ssize_t n = ::write(temp_.handle.get(), rest.data(), rest.size());
    if (n > 0)
      rest.remove_prefix(static_cast<std::size_t>(n));
    else if (n == 0)
      return std::unexpected(std::make_error_code(std::errc::io_error));  // the disk is full
    else if (errno != EINTR)
      return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> ReplacingFile::commit() && {
  std::error_code failed;
  // The order matters: the data must be on disk before the rename makes it visible under the real
  // name, or a crash could leave a renamed but incomplete file. The close happens even when fsync
  // failed, but the first error is the one kept.
  if (::fsync(temp_.handle.get()) != 0) failed = last_error();
  if (auto closed = temp_.handle.close(); !failed && !closed) failed = closed.error();
  if (!failed) fs::rename(temp_.path, file_, failed);
  if (failed) return std::unexpected(failed);  // the temporary file goes with this one
  // An empty path tells the destructor that nothing is left to remove.
  temp_.path.clear();
  (void)sync_to_disk(file_.parent_path());  // the rename itself; best effort
  return {};
}

namespace {

// Fills the new temporary file, puts it on disk and renames it over `file`;
// on any failure the temporary file is gone and `file` untouched.
std::expected<void, std::error_code> fill_and_rename(CreatedFile temp, const fs::path& file,
                                                     std::string_view bytes) {
  ReplacingFile out(std::move(temp), file);
  if (auto written = out.write(bytes); !written) return written;
  return std::move(out).commit();
}

}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& file, std::string_view bytes,
                                                  ::mode_t mode) {
  // A fresh name each time, created only where nothing stands: a link planted
  // at a known temporary name would otherwise redirect the write.
  auto temp = create_unique_file(fs::path(file.native() + ".tmp-"), "", mode);
  if (!temp) return std::unexpected(temp.error());
  return fill_and_rename(std::move(*temp), file, bytes);
}

std::expected<void, std::error_code> replace_file_through(const fs::path& temp,
                                                          const fs::path& file,
                                                          std::string_view bytes, ::mode_t mode) {
  auto out = ReplacingFile::through(temp, file, mode);
  if (!out) return std::unexpected(out.error());
  if (auto written = out->write(bytes); !written) return written;
  return std::move(*out).commit();
}

namespace {
struct flock in_use_lock_range(short type) {
  // Zeroing the struct also sets l_pid to 0, which the open-file-description lock commands
  // require.
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kInUseLockByte;
  range.l_len = 1;
  return range;
}
}  // namespace

std::expected<void, std::error_code> hold_in_use_lock(int fd) {
  // A write lock needs a descriptor open for writing. F_OFD_SETLK does not wait, so a conflicting
  // lock is returned as an error.
  struct flock range = in_use_lock_range(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<bool, std::error_code> in_use_lock_held(int fd) {
  // Asks whether a read lock could be placed, without placing it: the kernel sets l_type to
  // F_UNLCK if so, and otherwise describes the conflicting lock. A lock held through this same
  // open file description does not conflict and is not reported.
  struct flock range = in_use_lock_range(F_RDLCK);
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return std::unexpected(last_error());
  return range.l_type != F_UNLCK;
}

std::optional<::mode_t> permission_bits(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 0777;
}

std::expected<void, std::error_code> move_no_replace(const fs::path& from, const fs::path& to) {
  if (rename_noreplace(from.c_str(), to.c_str()) == 0) return {};
  int err = errno;
  // File systems without the flag answer EINVAL (or ENOSYS on old kernels); a
  // hard link refuses an existing target just the same.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return std::unexpected(std::error_code(err, std::generic_category()));
  // For a moment both names lead to the same file. If the old name then cannot be removed, the new
  // one is taken away again, so a failed move leaves the file where it was.
  if (::link(from.c_str(), to.c_str()) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  if (::unlink(from.c_str()) != 0) {
    int unlink_err = errno;
    ::unlink(to.c_str());
    return std::unexpected(std::error_code(unlink_err, std::generic_category()));
  }
  return {};
}

std::expected<void, std::error_code> sync_to_disk(const fs::path& path) {
  // Read-only is enough for fsync and is the only way a folder can be opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(std::error_code(err, std::generic_category()));
  return {};
}

std::string file_uri(const fs::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute.native()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::expected<void, std::error_code> reveal_in_file_manager(const fs::path& file) {
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (ec) return std::unexpected(ec);
  // dbus-send splits an array argument at commas; file_uri writes a comma as %2C, so the path
  // stays one item. Waiting for the reply blocks the caller.
  auto dbus = spawn({"dbus-send", "--session", "--print-reply", "--type=method_call",
                     "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(absolute),
                     "string:"});
  // The call returns once the file manager has taken it; no file manager on
  // the bus makes dbus-send fail at once.
  if (dbus && wait_exit_code(*dbus) == 0) return {};
  auto opener = spawn({"xdg-open", absolute.parent_path().string()});
  if (!opener) return std::unexpected(std::error_code(opener.error(), std::generic_category()));
  // xdg-open hands the folder to the desktop and ends; reap it off the caller's path.
  pid_t pid = *opener;
  std::thread([pid] { wait_exit_code(pid); }).detach();
  return {};
}

std::expected<void, std::error_code> open_with_default_handler(const std::string& target) {
  auto opener = spawn({"xdg-open", target});
  if (!opener) return std::unexpected(std::error_code(opener.error(), std::generic_category()));
  pid_t pid = *opener;
  // The pid is captured by value because the thread outlives this call. Without the wait, the
  // ended child would remain as a zombie; its exit code is ignored.
  std::thread([pid] { wait_exit_code(pid); }).detach();
  return {};
}

namespace {

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::expected<FileIdentity, std::error_code> file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  return identity_of(st);
}

std::expected<LockHandle, std::error_code> open_lock_handle(const fs::path& path) {
  // O_NONBLOCK lets the open return even when a FIFO has no writer, so the type can be checked
  // afterwards. O_NOCTTY keeps a terminal at the path from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    auto ec =
        S_ISREG(st.st_mode) ? last_error() : std::make_error_code(std::errc::invalid_argument);
    ::close(fd);
    return std::unexpected(ec);
  }
  // The identity comes from the open descriptor, not the path, so it stays right if the name is
  // replaced meanwhile. The caller closes the descriptor.
  return LockHandle{fd, identity_of(st)};
}

std::expected<bool, std::error_code> try_lock_exclusive(int fd) {
  // flock locks belong to the open file description, so a second open of the file conflicts even
  // within this process.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return true;
}

void unlock(int fd) { (void)::flock(fd, LOCK_UN); }

bool file_unlinked(int fd) {
  struct stat st {};
  // A descriptor keeps a deleted file alive with a link count of 0. When fstat fails the answer is
  // false, so false does not prove that a name remains.
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

void close_descriptor(int fd) { ::close(fd); }

}  // namespace quillstead::platform
