/*
 * Exercises moving a file without replacing another, narrowing a folder tree to its owner,
 * building file URIs and showing a file in the file manager. The move and permission tests use
 * real files in a temporary folder. For the file manager, a fixture puts shell scripts ahead of
 * the real programs on PATH; a script records its arguments and exits with a chosen code, which
 * decides the route taken. A script must be in place before the call it is meant to catch.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::platform {
namespace {

namespace fs = std::filesystem;

TEST(MoveNoReplace, RefusesAnExistingTarget) {
  testing::TempDir dir;
  fs::path a = dir.path() / "a", b = dir.path() / "b";
  testing::write_bytes(a, "A");
  testing::write_bytes(b, "B");
  auto refused = move_no_replace(a, b);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), std::errc::file_exists);
  EXPECT_EQ(testing::file_bytes(a), "A");
  EXPECT_EQ(testing::file_bytes(b), "B");
  // The same source now goes to a free name, which shows that the refusal came from the target and
  // left the source usable.
  ASSERT_TRUE(move_no_replace(a, dir.path() / "c").has_value());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(testing::file_bytes(dir.path() / "c"), "A");
  EXPECT_FALSE(move_no_replace(dir.path() / "missing", dir.path() / "d").has_value());
}

// The web view's data folder as WebKit leaves it under the usual umask, with
// a link out of it that must stay untouched.
TEST(KeepFolderPrivate, NarrowsEveryFolderAndFileButNotWhatLinksLead) {
  testing::TempDir dir;
  fs::path web = dir.path() / "data" / "quillstead";
  fs::path outside = dir.path() / "外面.txt";
  testing::write_bytes(outside, "x");
  ::chmod(outside.c_str(), 0644);
  fs::create_directories(web / "storage" / "LocalStorage");
  // create_directories is subject to the umask of whoever runs the test, so the wide modes are set
  // outright; otherwise the folders might be private already and prove nothing.
  for (const fs::path& folder : {web, web / "storage", web / "storage" / "LocalStorage"})
    ::chmod(folder.c_str(), 0755);
  const fs::path file = web / "storage" / "LocalStorage" / "localstorage.sqlite3";
  testing::write_bytes(file, "quillstead:tabs:/书/长夜.dirad");
  ::chmod(file.c_str(), 0644);
  fs::create_symlink(outside, web / "链接");

  ASSERT_TRUE(keep_folder_private(web).has_value());
  for (const fs::path& folder : {web, web / "storage", web / "storage" / "LocalStorage"})
    EXPECT_EQ(permission_bits(folder), 0700) << folder;
  EXPECT_EQ(permission_bits(file), 0600);
  // chmod follows links, so a walk that changed the link like any other entry would have turned
  // this 0644 into 0600.
  EXPECT_EQ(permission_bits(outside), 0644);

  // A folder made here for the first time is private from the start.
  fs::path fresh = dir.path() / "cache" / "quillstead";
  ASSERT_TRUE(keep_folder_private(fresh).has_value());
  EXPECT_EQ(permission_bits(fresh), 0700);
  // The missing parent "cache" is made on the way and has to be private as well.
  EXPECT_EQ(permission_bits(fresh.parent_path()), 0700);
  // Something else at the name is refused, not followed.
  EXPECT_EQ(keep_folder_private(web / "链接").error(), std::errc::not_a_directory);
  EXPECT_EQ(permission_bits(outside), 0644);
}

TEST(FileUri, EscapesEverythingButPlainPathBytes) {
  // Non-ASCII characters are escaped byte by byte in UTF-8, so 书 gives %E4%B9%A6. Slashes stay as
  // they are, while # must be escaped or the rest would read as a fragment.
  EXPECT_EQ(file_uri("/书库/a b#1.dirad"), "file:///%E4%B9%A6%E5%BA%93/a%20b%231.dirad");
  EXPECT_EQ(file_uri("/x/$(rm -rf ~);'.dirad"), "file:///x/%24%28rm%20-rf%20~%29%3B%27.dirad");
}

}  // namespace
}  // namespace quillstead::platform

namespace quillstead::platform {
namespace {

// Stand-ins for the desktop's programs that write down what they were given.
class FakePrograms : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // getenv returns null for an unset variable, and a std::string must not be built from null,
  // hence the empty fallback.
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  void SetUp() override { ::setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1); }
  void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
  void program(const std::string& name, int exit_code) {
    fs::path p = dir.path() / name;
    // Written aside and moved into place, so the file is whole once it exists.
    const std::string args = (dir.path() / (name + ".args")).string();
    testing::write_bytes(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                args + ".part\"\nmv \"" + args + ".part\" \"" + args + "\"\nexit " +
                                std::to_string(exit_code) + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string args_of(const std::string& name) {
    // The program may still be running when the call under test returns. This waits up to 200
    // times 10 ms, about two seconds, and then reads regardless.
    for (int i = 0; i < 200 && !fs::exists(dir.path() / (name + ".args")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testing::file_bytes(dir.path() / (name + ".args"));
  }
};

TEST_F(FakePrograms, AsksTheFileManagerWithTheFileUri) {
  program("dbus-send", 0);
  ASSERT_TRUE(reveal_in_file_manager("/书库/a b;$(x).dirad").has_value());
  EXPECT_EQ(args_of("dbus-send"),
            "--session\n--print-reply\n--type=method_call\n--dest=org.freedesktop.FileManager1\n"
            "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
            "array:string:file:///%E4%B9%A6%E5%BA%93/a%20b%3B%24%28x%29.dirad\nstring:\n");
}

TEST_F(FakePrograms, FallsBackToOpeningTheFolder) {
  // The non-zero exit is what sends the call on to xdg-open, which gets the parent folder as a
  // plain path, not a URI.
  program("dbus-send", 1);
  program("xdg-open", 0);
  ASSERT_TRUE(reveal_in_file_manager("/书库/a b.dirad").has_value());
  EXPECT_EQ(args_of("xdg-open"), "/书库\n");
}

}  // namespace
}  // namespace quillstead::platform
