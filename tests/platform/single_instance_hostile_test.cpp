// The running instance reads a second launch's message by reference only, so
// a message nested without bound does it no harm.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace quillstead::platform {
namespace {

// Writes bytes straight to the instance's socket, so the message need not be one that a real
// launch could produce. A failed ASSERT here leaves only this helper, not the calling test.
void send_raw(const std::filesystem::path& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed addr and the size less one keep the path NUL-terminated.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that ends the test
  // program.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  ::shutdown(fd, SHUT_WR);
  char c;
  (void)::recv(fd, &c, 1, 0);
  ::close(fd);
}

TEST(SingleInstance, ADeeplyNestedMessageLeavesTheInstanceServing) {
  testing::TempDir dir;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Launch> launches;
  // The callback uses the mutex, condition and vector by reference, so they are declared before
  // the instance and outlive it.
  auto first = SingleInstance::acquire(dir.path() / "inst", {{"quillstead"}, "/"}, [&](Launch l) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(l));
    arrived.notify_all();
  });
  ASSERT_TRUE(first) << first.error();
  const std::size_t depth = 100000;
  // As many closing brackets as opening ones, so the text is well-formed and depth is its only
  // peculiarity.
  send_raw(dir.path() / "inst" / "instance.sock",
           R"({"cwd":"/","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
  auto second = SingleInstance::acquire(dir.path() / "inst", {{"quillstead", "--quit"}, "/srv"},
                                        [](Launch) {});
  ASSERT_TRUE(second) << second.error();
  std::unique_lock lock(mutex);
  // Looking only at the last launch lets the test pass whether the nested message was dropped or
  // delivered.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5),
                               [&] { return !launches.empty() && launches.back().cwd == "/srv"; }));
  EXPECT_EQ(launches.back().args, (std::vector<std::string>{"quillstead", "--quit"}));
}

}  // namespace
}  // namespace quillstead::platform
