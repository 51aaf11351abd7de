// The open book's lock against this program and against another process.
#include "work/book_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;

// Whether another process can take the file's lock right now.
bool other_process_can_lock(const fs::path& file) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child opens the file for itself: a flock belongs to the open file description, so a
    // descriptor inherited from the parent would share the parent's lock and not be refused by it.
    int fd = ::open(file.c_str(), O_RDONLY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that died without exiting counts as refused, like one that could not open the file.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process that holds the file's lock until the returned pipe closes.
struct OtherHolder {
  pid_t pid = -1;
  int release = -1;
  explicit OtherHolder(const fs::path& file) {
    // The child answers y or n once on ready. Nothing is written to hold: the child waits there
    // until the last write end closes, so it must close its own copy of that end or it would wait
    // on itself for good.
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      int fd = ::open(file.c_str(), O_RDONLY);
      char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)::write(ready[1], &ok, 1);
      char c;
      (void)::read(hold[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    release = hold[1];
    char ok = 0;
    // Waits for the child's answer, so the lock is already held when the constructor returns.
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
  }
  void let_go() {
    // After the first call release is -1, so the destructor neither closes nor waits a second
    // time.
    if (release < 0) return;
    ::close(release);
    release = -1;
    ::waitpid(pid, nullptr, 0);
  }
  ~OtherHolder() { let_go(); }
};

struct BookLocks : ::testing::Test {
  testing::TempDir dir;
  fs::path book = dir.path() / "锁.dirad";
  void SetUp() override { testing::make_book(book); }
};

TEST_F(BookLocks, OneProgramSharesItsLockAndOthersAreKeptOut) {
  fs::path link = dir.path() / "链接.dirad";
  fs::create_symlink(book, link);
  auto first = lock_book(book);
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  auto again = lock_book(link);  // the program's own reopen, by another path
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_FALSE(other_process_can_lock(book));

  first->release();
  EXPECT_FALSE(other_process_can_lock(book)) << "the second holder still keeps it";
  BookLock moved = std::move(*again);
  // Moving hands over the hold: the source tests false, and the file stays locked until moved
  // releases it.
  EXPECT_FALSE(*again);
  EXPECT_FALSE(other_process_can_lock(book));
  moved.release();
  EXPECT_TRUE(other_process_can_lock(book));

  // Taken again after every holder let go.
  auto later = lock_book(book);
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE(other_process_can_lock(book));
}

TEST_F(BookLocks, BookHeldByAnotherProgramIsRefusedUntilItLetsGo) {
  auto before = testing::file_bytes(book);
  OtherHolder other(book);
  auto refused = lock_book(book);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "这本书正在另一个程序中打开，请先在那里关闭它");
  EXPECT_EQ(testing::file_bytes(book), before);
  other.let_go();
  EXPECT_TRUE(lock_book(book).has_value());
}

TEST_F(BookLocks, FileThatCannotBeLockedGetsALockHoldingNothing) {
  // A missing file is no error: the call succeeds with a lock that tests false, and creates
  // nothing at the path.
  auto missing = lock_book(dir.path() / "无.dirad");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(fs::exists(dir.path() / "无.dirad"));
}

}  // namespace
}  // namespace quillstead::work
