// The real host program, killed in the middle of saves and run twice on one
// book: what the author saved survives, and two programs never both write.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "text/hash.h"
#include "work/book_fixtures.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::HostProcess;

Json book_args(const fs::path& book) { return {{"bookPath", book.string()}, {"activeDraftId", 1}}; }

// A save made on `on`, the text the chapter holds before it.
Json save_args(const fs::path& book, const std::string& content, const std::string& on) {
  Json args = book_args(book);
  args["chapterId"] = 1;
  args["content"] = content;
  // The hash is of the text the save builds on, so callers pass what the chapter holds at that
  // moment and carry it forward after each save.
  args["expectedHash"] = text::content_hash(on);
  return args;
}

// A text of its own for every save: a torn write of two of them matches neither.
std::string save_text(int n) {
  // Sizes are in UTF-8 bytes: for n = 12 the unit is 3 + 2 + 3 = 8 bytes and 11250 copies make
  // exactly 90000; for n = 7 it is 7 bytes and the text ends at 90006.
  std::string unit = "第" + std::to_string(n) + "稿";
  std::string text;
  while (text.size() < 90'000) text += unit;
  return text;
}

std::string stored_chapter(const fs::path& book) {
  auto conn = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  // Errors come back in angle brackets, so they equal no save text and show up in the failure
  // message; a NULL content reads as empty.
  if (!conn) return "<" + conn.error().data() + ">";
  auto text = db::query_text(*conn, "SELECT content FROM chapters WHERE id = 1");
  return text ? text->value_or("") : "<" + text.error().data() + ">";
}

std::string integrity(const fs::path& book) {
  auto conn = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  if (!conn) return conn.error().data();
  auto r = db::query_text(*conn, "PRAGMA integrity_check");
  return r ? r->value_or("") : r.error().data();
}

TEST(RealHost, KilledDuringSavesTheBookReopensWithTheLastSave) {
  testing::TempDir dir;
  fs::path home = dir.path() / "user";
  fs::path book = dir.path() / "夜.dirad";
  {
    HostProcess host(home);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.call("create_book", {{"path", book.string()}, {"title", "夜"}}).ok);
  }
  // The fixed seed repeats the same delays on every run, though where each kill lands still
  // depends on timing.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(5, 120);
  std::optional<int> answered, in_flight;  // the last save answered, the one cut off
  int journals = 0, n = 0;
  auto started = std::chrono::steady_clock::now();
  // At least 30 trials run; with fewer than three journals by then, more follow until the third
  // appears or 80 are done.
  for (int trial = 0; trial < 30 || (journals < 3 && trial < 80); ++trial) {
    HostProcess host(home);
    ASSERT_TRUE(host.started()) << "trial " << trial;
    auto main = host.call("book_main_path", {{"path", book.string()}});
    ASSERT_TRUE(main.ok) << "trial " << trial << ": " << main.value;
    auto opened = host.call("open_book", {{"path", book.string()}});
    ASSERT_TRUE(opened.ok) << "trial " << trial << ": " << opened.value;
    EXPECT_EQ(integrity(book), "ok") << "trial " << trial;
    std::string stored = stored_chapter(book);
    // A kill can fall after the commit but before the answer, so both neighbours are right: with
    // save 7 answered and 8 cut off, the chapter may hold either. Empty is right only until a save
    // is known to be stored.
    bool expected = (!answered && stored.empty()) || (answered && stored == save_text(*answered)) ||
                    (in_flight && stored == save_text(*in_flight));
    EXPECT_TRUE(expected) << "trial " << trial << ": the chapter holds neither save "
                          << answered.value_or(-1) << " nor " << in_flight.value_or(-1) << " ("
                          << stored.size() << " bytes)";
    if (!expected) break;
    // A cut-off save found in the book counts as answered from here on, so a later trial no longer
    // accepts the text before it.
    if (in_flight && stored == save_text(*in_flight)) answered = in_flight;
    in_flight.reset();

    std::thread killer([&host, ms = delay_ms(random)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(host.pid(), SIGKILL);
    });
    std::string on = stored;
    while (true) {
      // Noted before the call and cleared after the answer, so a kill at any point between leaves
      // this number for the next trial to check.
      in_flight = ++n;
      auto saved = host.call("save_chapter", save_args(book, save_text(n), on));
      // The dead host ends the loop; a save that is answered but refused fails the test.
      if (!saved.reached) break;
      ASSERT_TRUE(saved.ok) << saved.value;
      on = save_text(n);
      answered = n;
      in_flight.reset();
    }
    killer.join();
    host.kill_now();
    // A journal still beside the book means the kill came inside a write, which the next open has
    // to recover from.
    if (fs::exists(book.string() + "-journal")) ++journals;
  }
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "crash trials: " << n << " saves, " << journals << " left a journal, " << seconds
            << " s\n";
  EXPECT_GE(journals, 1) << "no kill landed inside a save's commit; the trials proved nothing";
}

TEST(RealHost, SecondProgramIsRefusedWhileTheFirstKeepsTheBook) {
  testing::TempDir dir;
  fs::path book = dir.path() / "共.dirad";
  // Each host gets a home of its own, so the book is what the two share.
  HostProcess first(dir.path() / "一");
  HostProcess second(dir.path() / "二");
  ASSERT_TRUE(first.started() && second.started());
  ASSERT_TRUE(first.call("create_book", {{"path", book.string()}, {"title", "共"}}).ok);
  ASSERT_TRUE(first.call("save_chapter", save_args(book, "第一个程序的文字", "")).ok);

  auto before = testing::file_bytes(book);
  auto refused = second.call("open_book", {{"path", book.string()}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "这本书正在另一个程序中打开，请先在那里关闭它");
  EXPECT_TRUE(testing::file_bytes(book) == before) << "the refusal changed the book";
  // Reading is not refused, and the second program goes on serving.
  EXPECT_TRUE(second.call("book_main_path", {{"path", book.string()}}).ok);
  EXPECT_EQ(second.call("current_book").value, "还没有打开任何书");

  // The first program's own reopen shares its lock, and it keeps saving.
  ASSERT_TRUE(first.call("open_book", {{"path", book.string()}}).ok);
  ASSERT_TRUE(first.call("save_chapter", save_args(book, "还在写", "第一个程序的文字")).ok);
  EXPECT_EQ(stored_chapter(book), "还在写");
  // Still refused after the first program's second open: the reopen did not give the lock away.
  EXPECT_FALSE(second.call("open_book", {{"path", book.string()}}).ok);

  // Once closed there, the book opens in the other program, and not back.
  ASSERT_TRUE(first.call("close_book").ok);
  auto taken = second.call("open_book", {{"path", book.string()}});
  ASSERT_TRUE(taken.ok) << taken.value;
  EXPECT_EQ(first.call("open_book", {{"path", book.string()}}).value,
            "这本书正在另一个程序中打开，请先在那里关闭它");
}

}  // namespace
}  // namespace quillstead::work
