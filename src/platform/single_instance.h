// One running instance per user (and folder set): the first process holds a
// lock and listens on a Unix socket in a private folder; a later process hands
// its arguments and working folder over that socket and ends.
//
// The folder is opened once as a descriptor and checked there (a real folder,
// ours, no group or other bits); the lock file and the socket are reached
// through that descriptor only, so swapping or planting something at the path
// afterwards changes nothing. A launching process sends nothing until it knows
// the listening peer runs as the same user.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"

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
  // ends with code 0. An error means neither could be established. Missing
  // parents are made 0700; a folder that is not safely ours is refused, never
  // repaired.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(
      const std::filesystem::path& folder, const Launch& self,
      std::function<void(Launch)> on_launch);

  // The same over candidate folders in order: the first one that is safely
  // ours is used, so a folder planted by someone else at a well-known path
  // cannot keep the program from starting. Every launch walks the same order
  // and so meets the same instance.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(
      std::span<const std::filesystem::path> folders, const Launch& self,
      std::function<void(Launch)> on_launch);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }

 private:
  SingleInstance() = default;
  // Takes `folder_fd`, an opened and checked instance folder.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> in_folder(
      int folder_fd, const Launch& self, std::function<void(Launch)> on_launch);
  void serve();

  Role role_ = Role::Secondary;
  int folder_fd_ = -1;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::function<void(Launch)> on_launch_;
  std::thread thread_;
};

// Where the instance folder named `name` may live, in order: the runtime folder
// (XDG_RUNTIME_DIR, or its per-user fallback in the shared temporary folder,
// which another user can pre-empt), then the user's own data folder with the
// host name in the folder name, since a home folder may be shared between
// machines while sockets and locks are not.
std::vector<std::filesystem::path> instance_folders(const Folders& folders,
                                                    const std::string& name);

// The arguments and working folder of this process.
Launch current_launch(int argc, char** argv);

}  // namespace quillstead::platform
