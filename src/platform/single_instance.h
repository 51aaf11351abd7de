// One running instance per user (and folder set): the first process holds a
// lock and listens on a Unix socket in a private folder; a later process hands
// its arguments and working folder over that socket and ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillstead::platform {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  // Primary: `on_launch` is called (on the listener thread) for each later
  // launch. Secondary: this launch has been handed to the primary; the caller
  // ends with code 0. An error means neither could be established.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(
      const std::filesystem::path& folder, const Launch& self,
      std::function<void(Launch)> on_launch);

  ~SingleInstance();
  Role role() const { return role_; }

 private:
  SingleInstance() = default;
  void serve();

  Role role_ = Role::Secondary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(Launch)> on_launch_;
  std::thread thread_;
};

// The arguments and working folder of this process.
Launch current_launch(int argc, char** argv);

}  // namespace quillstead::platform
