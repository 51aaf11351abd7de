#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>

#include <nlohmann/json.hpp>

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof(addr.sun_path)) return std::unexpected("socket path too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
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

std::expected<void, std::string> hand_over(const fs::path& socket_path, const Launch& self) {
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  nlohmann::json msg = {{"args", self.args}, {"cwd", self.cwd}};
  std::string text = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The primary may hold the lock a moment before it listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(sockaddr_un)) == 0) {
      bool ok = write_all(fd, text);
      ::shutdown(fd, SHUT_WR);
      char c;
      (void)::recv(fd, &c, 1, 0);  // wait until the primary has read it
      ::close(fd);
      if (!ok) return std::unexpected("cannot hand the launch to the running instance");
      return {};
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(errno_text("cannot reach the running instance"));
    ::usleep(50 * 1000);
  }
}

}  // namespace

Launch current_launch(int argc, char** argv) {
  Launch l;
  for (int i = 0; i < argc; ++i) l.args.emplace_back(argv[i]);
  std::error_code ec;
  l.cwd = fs::current_path(ec).string();
  return l;
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    const fs::path& folder, const Launch& self, std::function<void(Launch)> on_launch) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
  // The folder must be ours alone: whoever can write there could pose as the
  // running instance.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text("stat"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected("instance folder is not owned by this user: " + folder.string());
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);

  std::unique_ptr<SingleInstance> inst(new SingleInstance());
  inst->socket_path_ = folder / "instance.sock";
  fs::path lock_path = folder / "instance.lock";
  inst->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (inst->lock_fd_ < 0) return std::unexpected(errno_text("open lock"));
  if (::flock(inst->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text("flock"));
    auto handed = hand_over(inst->socket_path_, self);
    if (!handed) return std::unexpected(handed.error());
    inst->role_ = Role::Secondary;
    return inst;
  }

  inst->role_ = Role::Primary;
  inst->on_launch_ = std::move(on_launch);
  auto addr = socket_address(inst->socket_path_);
  if (!addr) return std::unexpected(addr.error());
  ::unlink(inst->socket_path_.c_str());  // left over from a crash; we hold the lock
  inst->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (inst->listen_fd_ < 0) return std::unexpected(errno_text("socket"));
  if (::bind(inst->listen_fd_, reinterpret_cast<sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0)
    return std::unexpected(errno_text("bind"));
  ::chmod(inst->socket_path_.c_str(), 0600);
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
    ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_fd_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace quillstead::platform
