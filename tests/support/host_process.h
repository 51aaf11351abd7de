// The real host program (quillstead-host) as a child process with its own
// user folders, driven over its HTTP bridge on 127.0.0.1, and killable at
// any moment. The binary's path comes from the build (QS_HOST_BINARY).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::testing {

struct HostAnswer {
  bool ok = false;       // the command succeeded
  bool reached = false;  // an HTTP answer came back at all
  nlohmann::json value;  // the value, or the error text
};

class HostProcess {
 public:
  // Starts the host with HOME and the XDG folders under `root` (kept across
  // restarts when the same root is given again). Check started() afterwards.
  // `args` follow the program's name on its command line (--llm-base …).
  explicit HostProcess(const std::filesystem::path& root, std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    static constexpr std::pair<const char*, const char*> kFolders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_RUNTIME_DIR", "run"},
        {"XDG_DOCUMENTS_DIR", "docs"}};
    // The test process's own values (other tests point them elsewhere) are
    // replaced, not shadowed.
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (auto [name, sub] : kFolders)
        replaced = replaced || entry.starts_with(std::string(name) + "=");
      if (!replaced) env.emplace_back(entry);
    }
    for (auto [name, sub] : kFolders) {
      std::filesystem::create_directories(root / sub);
      env.push_back(std::string(name) + "=" + (root / sub).string());
    }
    // Built before the fork: the child only calls what is safe after it.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = QS_HOST_BINARY;
    std::vector<char*> argv{binary.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The read end stays open while the host runs, so its later output
    // never meets a closed pipe.
    stdout_ = out[0];
    std::string line = read_line(stdout_, std::chrono::seconds(20));
    std::smatch m;
    static const std::regex url(R"(^QUILLSTEAD_HOST_URL=http://127\.0\.0\.1:(\d+)/\?token=(\S+)$)");
    if (std::regex_match(line, m, url)) {
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      token_ = m[2];
    }
  }
  ~HostProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGTERM);
      wait_exit();
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return port_ != 0; }
  pid_t pid() const { return pid_; }

  void kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait_exit();
  }

  HostAnswer call(const std::string& cmd, nlohmann::json args = nlohmann::json::object(),
                  const std::string& window = "main") {
    HostAnswer answer;
    auto [status, text] =
        request("POST", "/ipc/invoke",
                nlohmann::json{{"window", window}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    if (status != 200) return answer;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return answer;
    answer.reached = true;
    answer.ok = parsed.value("ok", false);
    answer.value = answer.ok ? parsed.value("value", nlohmann::json())
                             : parsed.value("error", nlohmann::json());
    return answer;
  }

  // One request with the token; the status (0 when none came) and the body.
  std::pair<int, std::string> request(const std::string& method, const std::string& path,
                                      const std::string& body = "") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {0, ""};
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::string req = method + " " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/json\r\nAuthorization: Bearer " +
                        token_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                        body;
      if (send_all(fd, req)) {
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
          response.append(buf, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    auto head_end = response.find("\r\n\r\n");
    if (!response.starts_with("HTTP/1.1 ") || head_end == std::string::npos) return {0, ""};
    return {std::atoi(response.c_str() + 9), response.substr(head_end + 4)};
  }

 private:
  static std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  static bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void wait_exit() {
    if (pid_ <= 0 || reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  bool reaped_ = false;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace quillstead::testing
