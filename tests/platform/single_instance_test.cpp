/*
 * Runs real first and second launches against temporary folders to check who becomes Primary, what
 * reaches it, and which folders are refused. A launch that finds the lock free serves the socket
 * beside it; a later one hands over its arguments and working directory, which arrive in the first
 * one's callback. Folders must belong to the current user alone, so the tests plant bad ones and
 * check that they are left as they were. The last test forks a listener under another user id, and
 * it and two of the planted cases run only as root.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>

#include "support/temp_dir.h"

namespace quillstead::platform::single_instance_test {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

// Permission bits of the entry itself: lstat does not follow a link. If it fails, the test is
// marked failed and the zeroed struct gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(SingleInstance, ASecondLaunchReachesTheFirst) {
  testing::TempDir dir;
  // Declared before the instance whose callback fills it, so it outlives that instance. A promise
  // takes one value, so a second delivery would throw.
  std::promise<Launch> received;
  // Missing parents are made private too: the fallback in the shared
  // temporary folder starts out missing.
  auto folder = dir.path() / "run" / "inst";
  auto first = SingleInstance::acquire(folder, {{"quillstead"}, "/"},
                                       [&](Launch l) { received.set_value(std::move(l)); });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::Primary);
  EXPECT_EQ(mode_of(folder), 0700u);  // nobody else may reach the socket
  EXPECT_EQ(mode_of(dir.path() / "run"), 0700u);

  auto second =
      SingleInstance::acquire(folder, {{"quillstead", "--quit", "第二次"}, "/srv/书"},
                              [](Launch) { ADD_FAILURE() << "a secondary never listens"; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::Secondary);
  auto future = received.get_future();
  // ASSERT, because get() on a launch that never came would block for good.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  Launch got = future.get();
  EXPECT_EQ(got.args, (std::vector<std::string>{"quillstead", "--quit", "第二次"}));
  EXPECT_EQ(got.cwd, "/srv/书");
}

TEST(SingleInstance, AStaleSocketFromACrashIsReplaced) {
  testing::TempDir dir;
  auto folder = dir.path() / "inst";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // A plain file stands in for the leftover socket. Nobody holds the lock, and bind fails on a
  // name that already exists, so the launch has to clear it to become Primary.
  std::FILE* f = std::fopen((folder / "instance.sock").c_str(), "w");
  std::fclose(f);
  auto first = SingleInstance::acquire(folder, {{"quillstead"}, "/"}, [](Launch) {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::Primary);
}

struct Planted {
  const char* name;
  bool needs_root;
  // Plants something at `folder` (whose parent exists); answers the folder
  // whose content must stay untouched, if any.
  std::function<fs::path(const fs::path& folder)> plant;
};

TEST(SingleInstance, AFolderThatIsNotOursAloneIsRefusedAndLeftAlone) {
  const Planted cases[] = {
      {"group and other bits", false,
       [](const fs::path& f) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0755);
         return f;
       }},
      {"another owner", true,
       [](const fs::path& f) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0700);
         EXPECT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
         return f;
       }},
      {"a link to a private folder of ours", false,
       [](const fs::path& f) {
         // The target alone would be acceptable, being ours and 0700, so only noticing the link
         // itself gets this refused. The target is returned so that anything made through the link
         // is seen.
         fs::path real = f.parent_path() / "real";
         fs::create_directory(real);
         ::chmod(real.c_str(), 0700);
         fs::create_directory_symlink(real, f);
         return real;
       }},
      {"a file", false,
       [](const fs::path& f) {
         std::ofstream(f) << "x";
         return fs::path();
       }},
      {"a parent others may write to", false,
       [](const fs::path& f) {
         ::chmod(f.parent_path().c_str(), 0777);
         // Whoever can write to the parent could swap the folder for another, however private it
         // is. The folder is not made here, so the refusal has to come from the parent.
         return fs::path();
       }},
      {"a parent of another user", true,
       [](const fs::path& f) {
         EXPECT_EQ(::chown(f.parent_path().c_str(), kNobody, kNobody), 0);
         return fs::path();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::getuid() != 0) continue;
    // A fresh directory for each case, with the parent set to 0700 below, so that what is planted
    // is the only thing wrong.
    testing::TempDir dir;
    fs::path folder = dir.path() / "parent" / "inst";
    fs::create_directory(folder.parent_path());
    ::chmod(folder.parent_path().c_str(), 0700);
    fs::path watched = c.plant(folder);
    // Taken after planting and before the launch: a folder planted as 0755 must still be 0755
    // afterwards, not tightened to 0700.
    mode_t before = watched.empty() ? 0 : mode_of(watched);

    auto got = SingleInstance::acquire(folder, {{"quillstead"}, "/"}, [](Launch) {});
    EXPECT_FALSE(got) << "the folder was used";
    if (!watched.empty()) {
      EXPECT_TRUE(fs::is_empty(watched)) << "something was made inside";
      EXPECT_EQ(mode_of(watched), before) << "the folder was repaired instead of refused";
    }
  }
}

TEST(SingleInstance, APlantedFallbackFolderMovesEveryLaunchToTheNextOne) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "shared");
  ::chmod((dir.path() / "shared").c_str(), 0700);
  // A plain file where the first folder should go makes that choice unusable for both launches.
  // They must settle on the same second folder, or the second launch would not find the first.
  std::ofstream(dir.path() / "shared" / "inst") << "planted";
  const std::vector<fs::path> folders = {dir.path() / "shared" / "inst",
                                         dir.path() / "own" / "inst"};

  std::promise<Launch> received;
  auto first = SingleInstance::acquire(folders, {{"quillstead"}, "/"},
                                       [&](Launch l) { received.set_value(std::move(l)); });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::Primary);
  EXPECT_TRUE(fs::exists(dir.path() / "own" / "inst" / "instance.lock"));

  auto second = SingleInstance::acquire(folders, {{"quillstead", "书.dirad"}, "/"}, [](Launch) {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::Secondary);
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get().args.back(), "书.dirad");

  // With no other folder to move on to, the launch fails with a message about the folder instead
  // of running without a lock.
  const std::vector<fs::path> none = {dir.path() / "shared" / "inst"};
  auto refused = SingleInstance::acquire(none, {{"quillstead"}, "/"}, [](Launch) {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("实例文件夹"), std::string::npos) << refused.error();
}

TEST(SingleInstance, TheFoldersTryTheRuntimeFolderFirstThenTheUsersOwn) {
  Folders f;
  f.runtime = "/run/user/1000";
  f.data = "/home/u/.local/share/app";
  auto folders = instance_folders(f, "app");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], fs::path("/run/user/1000/app"));
  EXPECT_EQ(folders[1].parent_path(), f.data);
  EXPECT_TRUE(folders[1].filename().string().starts_with("instance-"));
}

// A process of another user holds the lock and listens in our folder (only
// root can arrange that): the launch must refuse it before sending anything.
TEST(SingleInstance, AListenerOfAnotherUserGetsNothing) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testing::TempDir dir;
  fs::path folder = dir.path() / "inst";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  // Both paths are built before the fork, since allocating in the child could hang on a heap lock
  // that another thread held at that moment.
  std::string lock_path = (folder / "instance.lock").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (folder / "instance.sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // The child reports on ready once it is listening, and on result how many bytes it was sent.
  int ready[2], result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(result), 0);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Plain system calls only: this is a fork of a threaded process.
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Lock and bind come first, while still root, because the folder is closed to others. The
    // group is dropped before the user, since setgid would fail afterwards. Listening comes last:
    // Linux reports a listener's credentials as they were at listen, so the connecting side sees
    // kNobody.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || s < 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0 || ::listen(s, 4) != 0)
      ::_exit(2);
    (void)!::write(ready[1], "r", 1);
    long total = 0;
    pollfd p{s, POLLIN, 0};
    // Waits at most five seconds for a connection; with none, or one closed without data, the
    // total stays 0.
    if (::poll(&p, 1, 5000) == 1) {
      int c = ::accept(s, nullptr, nullptr);
      char buf[256];
      ssize_t n;
      while (c >= 0 && (n = ::read(c, buf, sizeof buf)) > 0) total += n;
    }
    (void)!::write(result[1], &total, sizeof total);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(result[1]);
  char r = 0;
  // The parent has closed its own write ends, so a child that fails its setup gives end of file
  // here instead of a hang.
  ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the listener did not start";

  auto got =
      SingleInstance::acquire(folder, {{"quillstead", "/home/u/秘密.dirad"}, "/"}, [](Launch) {});
  EXPECT_FALSE(got) << "a launch was handed to another user's process";
  if (!got) {
    EXPECT_NE(got.error().find("不属于当前用户"), std::string::npos) << got.error();
  }
  // Starts at -1 so that a missing report is not taken for zero bytes received.
  long received = -1;
  EXPECT_EQ(::read(result[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  EXPECT_EQ(received, 0) << "the arguments reached the other user";
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit status 2 is the child's failed setup; 0 means it ran through to its report.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(result[0]);
}

}  // namespace
}  // namespace quillstead::platform::single_instance_test
