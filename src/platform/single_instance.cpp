#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <expected>
#include <nlohmann/json.hpp>
#include <utility>

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

std::string errno_text(const std::string& what) { return what + "：" + std::strerror(errno); }

// Closes on scope exit unless released.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The socket's address through the folder descriptor: "/proc/self/fd/N/…"
// names exactly the folder we opened and checked, whatever the path now points
// to, and unlike a relative name after fchdir it does not depend on the
// process-wide working folder that other threads share.
std::expected<sockaddr_un, std::string> socket_address(int folder_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kSocketName;
  if (s.size() >= sizeof(addr.sun_path)) return std::unexpected("实例套接字路径过长：" + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// Creates what is missing of `path` with mode 0700. Only creates: nothing
// here is trusted until the folder is opened and checked.
std::expected<void, std::string> make_parents(const fs::path& path) {
  fs::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(errno_text("无法建立实例文件夹 " + prefix.string()));
  }
  return {};
}

// Opens `folder` (made 0700 when missing) without following a link at its
// name, and accepts it only when it is a folder of ours with no group or other
// bits, inside a parent that others cannot rearrange. Whoever could write to
// the folder could pose as the running instance and read the next launch's
// arguments.
std::expected<int, std::string> open_private_folder(const fs::path& folder) {
  const fs::path name = folder.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected("实例文件夹路径无效：" + folder.string());
  fs::path parent = folder.parent_path();
  if (parent.empty()) parent = ".";
  if (auto made = make_parents(parent); !made) return std::unexpected(made.error());

  Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) return std::unexpected(errno_text("无法打开 " + parent.string()));
  struct stat st {};
  if (::fstat(parent_fd.get(), &st) != 0) return std::unexpected(errno_text("stat"));
  // Another user who may rename entries in the parent could swap our folder
  // away between two launches; root-owned sticky folders like /tmp do not let
  // them.
  bool parent_ours = st.st_uid == ::getuid() || st.st_uid == 0;
  bool parent_shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
  if (!parent_ours || parent_shared)
    return std::unexpected("实例文件夹的上级文件夹可被其他用户改动：" + parent.string());

  if (::mkdirat(parent_fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(errno_text("无法建立实例文件夹 " + folder.string()));
  Fd fd(::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      return std::unexpected("实例文件夹不是真正的文件夹（链接或文件）：" + folder.string());
    return std::unexpected(errno_text("无法打开实例文件夹 " + folder.string()));
  }
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text("stat"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected("实例文件夹不为当前用户独有（属主或权限不对）：" + folder.string());
  return fd.release();
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::expected<void, std::string> hand_over(int folder_fd, const Launch& self) {
  auto addr = socket_address(folder_fd);
  if (!addr) return std::unexpected(addr.error());
  nlohmann::json msg = {{"args", self.args}, {"cwd", self.cwd}};
  std::string text = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The primary may hold the lock a moment before it listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::unexpected(errno_text("socket"));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof(sockaddr_un)) == 0) {
      // The arguments may name a book: they go only to our own user's process.
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
          cred.uid != ::getuid())
        return std::unexpected(std::string("正在监听的实例不属于当前用户，启动参数没有交出"));
      bool ok = write_all(fd.get(), text);
      ::shutdown(fd.get(), SHUT_WR);
      char c;
      (void)::recv(fd.get(), &c, 1, 0);  // wait until the primary has read it
      if (!ok) return std::unexpected(std::string("无法把这次启动交给正在运行的实例"));
      return {};
    }
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(errno_text("无法联系正在运行的实例"));
    ::usleep(50 * 1000);
  }
}

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
  std::string name;
  for (const char* c = buf; *c; ++c)
    name += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.') ? *c : '_';
  return name;
}

}  // namespace

Launch current_launch(int argc, char** argv) {
  Launch l;
  for (int i = 0; i < argc; ++i) l.args.emplace_back(argv[i]);
  std::error_code ec;
  l.cwd = fs::current_path(ec).string();
  return l;
}

std::vector<fs::path> instance_folders(const Folders& folders, const std::string& name) {
  return {folders.runtime / name, folders.data / ("instance-" + host_name())};
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    const fs::path& folder, const Launch& self, std::function<void(Launch)> on_launch) {
  return acquire(std::span(&folder, 1), self, std::move(on_launch));
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    std::span<const fs::path> folders, const Launch& self, std::function<void(Launch)> on_launch) {
  // Only a refused folder moves on to the next one; a folder that is ours but
  // whose instance cannot be reached is an error, or two instances would run.
  std::string refused;
  for (const auto& folder : folders) {
    auto fd = open_private_folder(folder);
    if (fd) return in_folder(*fd, self, std::move(on_launch));
    refused += (refused.empty() ? "" : "；") + fd.error();
  }
  return std::unexpected(refused.empty() ? std::string("没有可用的实例文件夹") : refused);
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::in_folder(
    int folder_fd, const Launch& self, std::function<void(Launch)> on_launch) {
  std::unique_ptr<SingleInstance> inst(new SingleInstance());
  inst->folder_fd_ = folder_fd;

  inst->lock_fd_ =
      ::openat(inst->folder_fd_, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (inst->lock_fd_ < 0) return std::unexpected(errno_text("无法打开实例锁"));
  if (::flock(inst->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text("无法加实例锁"));
    auto handed = hand_over(inst->folder_fd_, self);
    if (!handed) return std::unexpected(handed.error());
    inst->role_ = Role::Secondary;
    return inst;
  }

  inst->role_ = Role::Primary;
  inst->on_launch_ = std::move(on_launch);
  auto addr = socket_address(inst->folder_fd_);
  if (!addr) return std::unexpected(addr.error());
  ::unlinkat(inst->folder_fd_, kSocketName, 0);  // left over from a crash; we hold the lock
  inst->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (inst->listen_fd_ < 0) return std::unexpected(errno_text("socket"));
  if (::bind(inst->listen_fd_, reinterpret_cast<sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0)
    return std::unexpected(errno_text("无法建立实例套接字"));
  if (::listen(inst->listen_fd_, 8) != 0) return std::unexpected(errno_text("listen"));
  if (::pipe2(inst->wake_fd_, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  inst->thread_ = std::thread([p = inst.get()] { p->serve(); });
  return inst;
}

void SingleInstance::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string data;
    char buf[4096];
    while (data.size() <= kMaxMessage) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    (void)::send(fd, "k", 1, MSG_NOSIGNAL);
    ::close(fd);
    auto msg = nlohmann::json::parse(data, nullptr, false);
    if (!msg.is_object() || !msg.contains("args") || !msg["args"].is_array()) continue;
    Launch launch;
    for (auto& a : msg["args"])
      if (a.is_string()) launch.args.push_back(a.get<std::string>());
    if (msg.contains("cwd") && msg["cwd"].is_string()) launch.cwd = msg["cwd"].get<std::string>();
    if (on_launch_) on_launch_(std::move(launch));
  }
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    (void)!::write(wake_fd_[1], "x", 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlinkat(folder_fd_, kSocketName, 0);
  }
  for (int fd : wake_fd_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

}  // namespace quillstead::platform
