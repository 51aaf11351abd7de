// The hidden files new books are built in: never opened as books, and the
// leftovers of crashed creates removed at the next create in their folder,
// while the file of a create still running stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/connection.h"
#include "work/drafts.h"
#include "work/new_book.h"
#include "work/opening.h"
#include "work/paths.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A complete book under a build file's name: what a crash between the last
// write and the move into place leaves behind.
fs::path complete_leftover(const fs::path& folder, const std::string& hex) {
  fs::path book = folder / ("完整" + hex + ".dirad");
  { auto conn = testing::make_book(book); }
  fs::path left = folder / (".new-book-" + hex + ".tmp");
  fs::rename(book, left);
  return left;
}

void set_age(const fs::path& path, std::chrono::seconds age) {
  auto then = std::chrono::system_clock::now() - age;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(then);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

template <class T>
std::expected<void, AppError> outcome(std::expected<T, AppError> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, AppError> create_in(const fs::path& path) {
  auto made = create_new_book_file(path, "书",
                                   [](db::Connection& c) { return seed_first_draft(c, false); });
  if (!made) return std::unexpected(made.error());
  return {};
}

TEST(BuildFiles, EveryOpenerRefusesOne) {
  TempDir dir;
  fs::path left = complete_leftover(dir.path(), "00000000000000aa");
  fs::path link = dir.path() / "链接.dirad";
  fs::create_symlink(left.filename(), link);
  const std::string bytes = testing::file_bytes(left);
  const fs::path root = dir.path() / "备份";
  using Open = std::function<std::expected<void, AppError>(const fs::path&)>;
  const std::vector<std::pair<const char*, Open>> openers{
      {"read-only", [&](const fs::path& p) { return outcome(open_work_readonly(p)); }},
      {"read-write", [&](const fs::path& p) { return outcome(open_work_connection(p)); }},
      {"for work", [&](const fs::path& p) { return outcome(open_work_for_write(p, root)); }},
      {"main file", [&](const fs::path& p) { return outcome(identify_book_file(p)); }},
      {"with drafts", [&](const fs::path& p) { return outcome(open_book_with_drafts(p, root)); }},
  };
  for (const fs::path& p : {left, link}) {
    for (const auto& [name, open] : openers) {
      SCOPED_TRACE(std::string(name) + " " + p.filename().string());
      auto r = open(p);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), AppError::not_a_book());
    }
  }
  EXPECT_EQ(testing::file_bytes(left), bytes);
  EXPECT_FALSE(fs::exists(root));

  // Nor is a book ever made under such a name, which a later create would
  // take for a leftover.
  auto named = create_in(dir.path() / ".new-book-0123456789abcdef.tmp");
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().text(), "这个文件名是新建书时的临时文件名，请换一个名字");
}

TEST(BuildFiles, TheNextCreateRemovesOnlyStaleOnes) {
  TempDir dir;
  const auto hour = std::chrono::hours(1);
  fs::path stale = complete_leftover(dir.path(), "00000000000000a1");
  testing::write_bytes(fs::path(stale.native() + "-journal"), "journal");
  set_age(stale, hour);
  // Just made: the moment between its creation and its lock.
  fs::path fresh = complete_leftover(dir.path(), "00000000000000a2");
  // Not ours to judge: a link, a folder, and names of other programs.
  fs::path link = dir.path() / ".new-book-00000000000000a3.tmp";
  fs::create_symlink(stale, link);
  fs::path folder = dir.path() / ".new-book-00000000000000a4.tmp";
  fs::create_directory(folder);
  fs::path other = dir.path() / ".new-book-notes.txt";
  testing::write_bytes(other, "x");
  fs::path own_book = dir.path() / "旧.dirad";
  ASSERT_TRUE(create_in(own_book).has_value());
  set_age(own_book, hour);

  ASSERT_TRUE(create_in(dir.path() / "新.dirad").has_value());
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{fresh.filename(), link.filename(), folder.filename(),
                                   other.filename(), "旧.dirad", "新.dirad"}));
}

// Another process's create in the same folder, held inside its build until
// the test lets it go: its file is old enough to be taken for a leftover,
// only its lock says otherwise.
TEST(BuildFiles, ALiveCreateInAnotherProcessKeepsItsFile) {
  TempDir dir;
  int started[2], go_on[2];
  ASSERT_EQ(::pipe(started), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  fs::path theirs = dir.path() / "他们的.dirad";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    auto made = create_new_book_file(theirs, "书", [&](db::Connection& c) {
      char byte = 1;
      (void)!::write(started[1], &byte, 1);
      (void)!::read(go_on[0], &byte, 1);
      return seed_first_draft(c, false);
    });
    ::_exit(made ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(started[0], &byte, 1), 1);
  std::vector<fs::path> building;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (is_build_file_name(e.path().filename().native())) building.push_back(e.path());
  ASSERT_EQ(building.size(), 1u);
  set_age(building[0], std::chrono::hours(1));

  ASSERT_TRUE(create_in(dir.path() / "我的.dirad").has_value());
  EXPECT_TRUE(fs::exists(building[0]));

  ASSERT_EQ(::write(go_on[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto conn = open_work_readonly(theirs);
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  EXPECT_EQ(read_meta(*conn, "title")->value_or(""), "书");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"他们的.dirad", "我的.dirad"}));
}

// A create of this process that starts while another one is building in the
// same folder leaves that one's file alone and its build intact.
TEST(BuildFiles, ACreateInsideAnotherKeepsItsFile) {
  TempDir dir;
  std::optional<std::expected<void, AppError>> inner;
  auto outer = create_new_book_file(dir.path() / "外.dirad", "外", [&](db::Connection& c) {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (is_build_file_name(e.path().filename().native()))
        set_age(e.path(), std::chrono::hours(1));
    inner = create_in(dir.path() / "内.dirad");
    return seed_first_draft(c, false);
  });
  ASSERT_TRUE(outer.has_value()) << outer.error().text();
  ASSERT_TRUE(inner && inner->has_value());
  EXPECT_EQ(read_meta(outer->conn, "title")->value_or(""), "外");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"外.dirad", "内.dirad"}));
}

}  // namespace
}  // namespace quillstead::work
