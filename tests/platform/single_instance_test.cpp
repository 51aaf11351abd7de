#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "support/temp_dir.h"

namespace quillstead::platform {
namespace {

TEST(SingleInstance, ASecondLaunchReachesTheFirst) {
  testing::TempDir dir;
  std::promise<Launch> received;
  auto first = SingleInstance::acquire(dir.path() / "inst", {{"quillstead"}, "/"},
                                       [&](Launch l) { received.set_value(std::move(l)); });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "inst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // nobody else may reach the socket

  auto second = SingleInstance::acquire(dir.path() / "inst", {{"quillstead", "--quit", "第二次"}, "/srv/书"},
                                        [](Launch) { ADD_FAILURE() << "a secondary never listens"; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::Secondary);
  auto future = received.get_future();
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
  std::FILE* f = std::fopen((folder / "instance.sock").c_str(), "w");
  std::fclose(f);
  auto first = SingleInstance::acquire(folder, {{"quillstead"}, "/"}, [](Launch) {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::Primary);
}

}  // namespace
}  // namespace quillstead::platform
