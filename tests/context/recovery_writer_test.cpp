/*
 * Checks how the unfinished text of a continuation run is kept in ai_continue_recoveries, one row
 * for a chapter of a draft. A writer draws a generation when it is built, and a save gives way to
 * a row of a higher generation, so the order of building decides which run wins. The first save
 * that stores something sets the writer's inserted flag; updates and deletes match the row by
 * request id. Writers save through connections of their own while the fixture's conn looks at the
 * same file. RecoveryStoreTest extends that fixture with a clock set by hand.
 */
#include "context/recovery_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "json/parse.h"
#include "support/fixture_book.h"
#include "work/connection.h"

namespace quillstead::context {
namespace {

TEST(RecoveryGeneration, RisesStrictlyWhateverTheClockDoes) {
  // Offsets from a base above every generation handed out so far.
  const std::int64_t base = static_cast<std::int64_t>(next_generation(0)) + 1000;
  struct Case {
    std::int64_t clock;  // offset of the reading from base
    std::int64_t expected;
  };
  // The last generation is kept between calls, so these cases form one sequence and their order
  // matters. A reading above the last generation is returned as it is, otherwise the last plus
  // one: readings 0, 0, 0, -500, 10, 10 from base give 0, 1, 2, 3, 10, 11.
  const Case cases[] = {
      {0, 0},     // first reading: the clock itself
      {0, 1},     // clock stands still
      {0, 2},     // and again
      {-500, 3},  // clock set back
      {10, 10},   // clock ahead of the last generation
      {10, 11},   // same microsecond as the previous run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_generation(base + c.clock), static_cast<std::uint64_t>(base + c.expected))
        << "clock " << c.clock;
  }
  // A reading before 1970 counts as 0, which is below the last generation.
  EXPECT_EQ(next_generation(-base), static_cast<std::uint64_t>(base + 12));
}

TEST(RecoveryGeneration, WritersBuiltTogetherDiffer) {
  // Read before the first writer is built, so its generation cannot be smaller. An empty
  // connection will do, as building a writer draws a generation and stores nothing.
  const auto clock_before = static_cast<std::uint64_t>(runtime::wall_clock_micros());
  auto first = new_recovery_writer({}, 1, 7);
  auto second = new_recovery_writer({}, 1, 7);
  EXPECT_GE(first.generation, clock_before);
  EXPECT_GT(second.generation, first.generation);
  EXPECT_FALSE(first.inserted);
  EXPECT_EQ(first.draft_id, 1);
  EXPECT_EQ(first.chapter_id, 7);
  // An injected clock far ahead gives its own reading.
  const std::int64_t ahead = static_cast<std::int64_t>(second.generation) + 5'000'000;
  // Five seconds, in microseconds, lift the reading above the last generation, so it comes back
  // unchanged. It then is the last one, and later writers in this process count up from it until
  // the real clock has passed it.
  auto third = new_recovery_writer({}, 1, 7, runtime::WallClock{[ahead] { return ahead; }});
  EXPECT_EQ(third.generation, static_cast<std::uint64_t>(ahead));
}

class RecoveryWriterTest : public quillstead::testing::FixtureBook {
 protected:
  // Both paths of the book name the fixture's file, so draft 1 lives in the main file here.
  // OpensTheFileOfTheDraft sets them apart.
  RecoveryWriterTest() {
    quillstead::testing::exec_ok(conn,
                                 "INSERT INTO chapters (id, draft_id, title, sort) VALUES "
                                 "(5, 1, '一', 1)");
    book.path = path;
    book.draft_file = path;
    book.draft_id = 1;
  }

  // Each call draws a higher generation, so the order of these calls, not of the saves, decides
  // which writer is the older run.
  RecoveryWriter writer() {
    auto opened = open_recovery_writer(book, 1, 5);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug());
    return std::move(*opened);
  }

  struct Row {
    std::string text;
    std::string request_id;
    std::int64_t generation = 0;
    bool operator==(const Row&) const = default;
  };

  std::optional<Row> stored() {
    auto row = db::query_one(
        conn,
        "SELECT text, request_id, generation FROM ai_continue_recoveries "
        "WHERE draft_id = 1 AND chapter_id = 5",
        [](const db::Statement& st) {
          return Row{st.get<std::string>(0), st.get<std::string>(1), st.get<std::int64_t>(2)};
        });
    EXPECT_TRUE(row) << (row ? "" : row.error().debug());
    return row ? *row : std::nullopt;
  }

  // Long enough to be kept: the word, then padding to 20 characters.
  static Recovery save(std::string text, std::string request) {
    // Twenty dots are added whatever the length of text, so even an empty one passes the limit for
    // being kept. kept() has to add the same ending.
    Recovery r;
    r.text = text + std::string(20, '.');
    r.request_id = std::move(request);
    return r;
  }
  static std::string kept(const std::string& text) { return text + std::string(20, '.'); }

  work::OpenBook book;
};

TEST_F(RecoveryWriterTest, AnOlderRunNeverReplacesANewerOne) {
  auto older = writer();
  auto newer = writer();
  const auto gen = [](const RecoveryWriter& w) { return static_cast<std::int64_t>(w.generation); };
  // The newer run saves first, so the older one finds its row already there. Losing to it still
  // counts as success.
  ASSERT_TRUE(save_continue_recovery(newer, save("新的开头", "r-new")));
  EXPECT_TRUE(newer.inserted);
  // The older run's first and later saves both leave the newer row as it is.
  ASSERT_TRUE(save_continue_recovery(older, save("旧的", "r-old")));
  ASSERT_TRUE(save_continue_recovery(older, save("旧的更多", "r-old")));
  EXPECT_EQ(stored(), (Row{kept("新的开头"), "r-new", gen(newer)}));
  ASSERT_TRUE(save_continue_recovery(newer, save("新的开头和后文", "r-new")));
  EXPECT_EQ(stored(), (Row{kept("新的开头和后文"), "r-new", gen(newer)}));
  // A later run takes the chapter's row over.
  auto latest = writer();
  ASSERT_TRUE(save_continue_recovery(latest, save("再来", "r-latest")));
  EXPECT_EQ(stored(), (Row{kept("再来"), "r-latest", gen(latest)}));
}

TEST_F(RecoveryWriterTest, OpensTheFileOfTheDraft) {
  // Draft 2 is current and lives in a file of its own; draft 1 stays in the main file.
  const auto other = dir.path() / "稿.dirad";
  // Both files hold a chapter with id 5, so the chapter cannot tell them apart; the draft id has
  // to select the file.
  auto other_conn = quillstead::testing::make_book(other);
  quillstead::testing::exec_ok(other_conn,
                               "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', "
                               "'二稿', 1); INSERT INTO chapters (id, draft_id, title, sort) "
                               "VALUES (5, 2, '一', 1)");
  book.draft_file = other;
  book.draft_id = 2;
  struct Case {
    std::int64_t draft;
    db::Connection* holder;
  };
  for (const Case c : {Case{2, &other_conn}, Case{1, &conn}}) {
    auto opened = open_recovery_writer(book, c.draft, 5);
    ASSERT_TRUE(opened) << opened.error().debug();
    ASSERT_TRUE(save_continue_recovery(*opened, save("草", "r")));
    auto count = db::query_one(
        *c.holder, "SELECT count(*) FROM ai_continue_recoveries WHERE draft_id = ?1",
        [](const db::Statement& st) { return st.get<std::int64_t>(0); }, c.draft);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1) << "draft " << c.draft;
  }
}

TEST_F(RecoveryWriterTest, AMissingFileIsNotCreated) {
  book.path = dir.path() / "不在.dirad";
  book.draft_file = book.path;
  // SQLite by default creates a missing file on opening, so the error alone is not enough: the
  // next check shows that no empty book was left behind.
  EXPECT_FALSE(open_recovery_writer(book, 1, 5));
  EXPECT_FALSE(std::filesystem::exists(book.path));
}

TEST_F(RecoveryWriterTest, AWriteWaitsTwoSecondsForTheLockThenFailsKeepingTheRow) {
  auto w = writer();
  ASSERT_TRUE(save_continue_recovery(w, save("留着", "r")));
  // conn takes the write lock. The writer has a connection of its own, so it must wait instead of
  // joining this transaction.
  quillstead::testing::exec_ok(conn, "BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(save_continue_recovery(w, save("被挡", "r")));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The slack of 100 ms allows for a wait that ends slightly early. No upper bound is set, so a
  // slow machine does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(kRecoveryBusyTimeoutMs - 100));
  quillstead::testing::exec_ok(conn, "ROLLBACK");
  auto row = stored();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text, kept("留着"));
}

// The store's rows under a clock the test moves.
class RecoveryStoreTest : public RecoveryWriterTest {
 protected:
  RecoveryStoreTest() {
    quillstead::testing::exec_ok(conn,
                                 "INSERT INTO chapters (id, draft_id, title, sort) VALUES "
                                 "(6, 1, '二', 2), (7, 1, '三', 3), (8, 1, '四', 4), "
                                 "(9, 1, '删', 5)");
    quillstead::testing::exec_ok(conn,
                                 "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 9");
  }

  RecoveryWriter writer_for(std::int64_t chapter) {
    auto opened = open_recovery_writer(book, 1, chapter, clock());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().debug());
    return std::move(*opened);
  }
  // Reads now_ms at each call, so a test can move the time after a writer is built. The clock
  // gives microseconds and updated_at holds milliseconds, hence the 1000. The lambda keeps this,
  // so it must not outlive the fixture.
  runtime::WallClock clock() {
    return runtime::WallClock{[this] { return now_ms * 1000; }};
  }

  std::vector<std::vector<std::string>> rows(const std::string& columns) {
    auto all = db::query_all(
        conn, "SELECT " + columns + " FROM ai_continue_recoveries ORDER BY chapter_id",
        [](const db::Statement& st) {
          std::vector<std::string> out;
          for (int i = 0; i < st.column_count(); ++i)
            out.push_back(st.is_null(i) ? "NULL" : st.text(i));
          return out;
        });
    EXPECT_TRUE(all);
    return all ? *all : std::vector<std::vector<std::string>>{};
  }

  std::int64_t now_ms = 1'000'000;
};

TEST_F(RecoveryStoreTest, KeepsOnlyTextsOfTwentyCharactersOrMore) {
  struct Case {
    std::string text;
    bool kept;
  };
  // Length is counted after trimming: the first text has 24 characters but 19 without its blanks
  // and line breaks. The ideographic space U+3000 is trimmed too, so 21 characters again leave 19.
  const Case cases[] = {
      {"   " + std::string(19, 'x') + "\n\n", false},
      {std::string(20, 'x'), true},
      {"\u3000" + std::string(19, 'x') + "\u3000", false},
  };
  for (const auto& c : cases) {
    auto w = writer_for(5);
    Recovery r;
    r.text = c.text;
    r.request_id = "r";
    ASSERT_TRUE(save_continue_recovery(w, r));
    EXPECT_EQ(rows("text").size(), c.kept ? 1u : 0u) << c.text;
    EXPECT_EQ(w.inserted, c.kept) << "a save that stored nothing does not count as the insert";
    quillstead::testing::exec_ok(conn, "DELETE FROM ai_continue_recoveries");
  }
}

TEST_F(RecoveryStoreTest, EveryChapterKeepsItsOwnRowAndTimesRiseOverTheTable) {
  // Four chapters one after another, all within one millisecond of the clock.
  for (std::int64_t chapter : {5, 6, 7, 8}) {
    // A row's time is the clock or the table's highest time plus one, whichever is larger, so the
    // four rows get 1000000 to 1000003.
    auto w = writer_for(chapter);
    ASSERT_TRUE(save_continue_recovery(w, save("章" + std::to_string(chapter), "r")));
  }
  EXPECT_EQ(rows("chapter_id, updated_at"),
            (std::vector<std::vector<std::string>>{
                {"5", "1000000"}, {"6", "1000001"}, {"7", "1000002"}, {"8", "1000003"}}));
  // An update takes the next time; a clock ahead of the table gives its own.
  auto w = writer_for(5);
  // Set by hand so that this new writer's first save goes the way of an update. Its request id r
  // is that of the stored row; with another the update would match nothing.
  w.inserted = true;
  ASSERT_TRUE(save_continue_recovery(w, save("章5", "r")));
  now_ms = 2'000'000;
  ASSERT_TRUE(update_continue_recovery(conn, 6, save("章6又", "r"), clock()));
  EXPECT_EQ(rows("chapter_id, updated_at"),
            (std::vector<std::vector<std::string>>{
                {"5", "1000004"}, {"6", "2000000"}, {"7", "1000002"}, {"8", "1000003"}}));
}

TEST_F(RecoveryStoreTest, WritesTheColumnsFromTheRecords) {
  Recovery r = save("正文", "r1");
  r.receipt.used = {{"写作约束", 12}};
  struct Case {
    std::optional<FrameRecovery> frame;
    std::optional<SlotTarget> target;
    std::vector<std::string> row;  // mode, receipt_json, frame_json
  };
  // The target is stored inside receipt_json, and rewrite is written only when true. Without a
  // frame the frame_json column is NULL while the mode stays frame. The mode keeps its JSON
  // quotes, which reading requires.
  const Case cases[] = {
      {FrameRecovery{"f1", 800, 800, FrameScope::Full, true, false},
       std::nullopt,
       {R"("frame")", R"({"used":[{"label":"写作约束","chars":12}],"omitted":[]})",
        R"({"frameId":"f1","targetChars":800,"deltaChars":800,"scope":"full","hasNote":true})"}},
      {FrameRecovery{"f1", 800, 2000, FrameScope::Partial, false, true},
       SlotTarget{"o1", "s1"},
       {R"("frame")",
        R"({"used":[{"label":"写作约束","chars":12}],"omitted":[],"target":{"occurrenceId":"o1","slotId":"s1"}})",
        R"({"frameId":"f1","targetChars":800,"deltaChars":2000,"scope":"partial","hasNote":false,"rewrite":true})"}},
      {std::nullopt,
       std::nullopt,
       {R"("frame")", R"({"used":[{"label":"写作约束","chars":12}],"omitted":[]})", "NULL"}},
  };
  for (const auto& c : cases) {
    r.frame = c.frame;
    r.target = c.target;
    // The new writer has a higher generation and takes over chapter 5's row, so one row is left
    // after each round.
    auto w = writer_for(5);
    ASSERT_TRUE(save_continue_recovery(w, r));
    auto stored = rows("mode, receipt_json, frame_json");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], c.row);
  }
}

TEST_F(RecoveryStoreTest, UpdatesAndDeletesOnlyTheRunsOwnRow) {
  auto w = writer_for(5);
  ASSERT_TRUE(save_continue_recovery(w, save("第一", "r1")));
  // Another request id matches nothing, on update and delete alike.
  ASSERT_TRUE(update_continue_recovery(conn, 5, save("别的", "r2"), clock()));
  ASSERT_TRUE(delete_continue_recovery(conn, 5, "r2"));
  EXPECT_EQ(rows("text, request_id"),
            (std::vector<std::vector<std::string>>{{kept("第一"), "r1"}}));
  // Too short a text deletes the row; deleting again is no error.
  Recovery shortened = save("", "r1");
  shortened.text = "短";
  ASSERT_TRUE(update_continue_recovery(conn, 5, shortened, clock()));
  EXPECT_TRUE(rows("text").empty());
  EXPECT_TRUE(delete_continue_recovery(conn, 5, "r1"));
  // A deleted chapter stores nothing, and its run goes on without an error.
  auto gone = writer_for(9);
  // A writer opens for a deleted chapter as for a live one. Its saves report success, the repeated
  // one too, although no row appears.
  ASSERT_TRUE(save_continue_recovery(gone, save("删了", "r9")));
  ASSERT_TRUE(save_continue_recovery(gone, save("删了还写", "r9")));
  EXPECT_TRUE(rows("text").empty());
}

TEST_F(RecoveryStoreTest, ReadsStoredRowsBackOrRefusesThemUntouched) {
  const std::string guard = R"({"replay":null,"length":{"kind":"ok"},"cutAt":null})";
  const std::string receipt = R"({"used":[],"omitted":[]})";
  const std::string frame =
      R"({"frameId":"f","targetChars":9,"deltaChars":9,"scope":"full","hasNote":false})";
  struct Case {
    const char* what;
    std::string guard, receipt, mode;
    std::optional<std::string> frame;
    std::optional<std::string> answer;  // none: refused
  };
  const std::string head = R"({"requestId":"r","text":"文","guard":)";
  // Older forms are read into the current one: missing replay and cutAt become null, unknown keys
  // such as old and x are dropped, array items of a target or frame get their key names, and a
  // null target is left out. Refused are a missing required key, a repeated key, text after the
  // value, a negative cutAt and a mode without quotes. A frame_json holding the text null is
  // refused as well, while SQL NULL means there is no frame.
  const Case cases[] = {
      {"as written", guard, receipt, R"("frame")", frame,
       head + guard + R"(,"receipt":{"used":[],"omitted":[]},"mode":"frame","frame":)" + frame +
           "}"},
      {"older guard and a slot", R"({"length":{"kind":"ok"},"old":1})",
       R"({"used":[],"omitted":[],"target":["o","s"],"x":2})", R"("prose")", std::nullopt,
       head + guard +
           R"(,"receipt":{"used":[],"omitted":[]},"mode":"prose","target":{"occurrenceId":"o","slotId":"s"}})"},
      {"null target", guard, R"({"used":[],"omitted":[],"target":null})", R"("frame")",
       R"(["f",9,9,"full",false,true])",
       head + guard +
           R"(,"receipt":{"used":[],"omitted":[]},"mode":"frame","frame":{"frameId":"f","targetChars":9,"deltaChars":9,"scope":"full","hasNote":false,"rewrite":true}})"},
      {"guard without length", R"({"replay":null})", receipt, R"("frame")", std::nullopt,
       std::nullopt},
      {"receipt without used", guard, R"({"omitted":[]})", R"("frame")", std::nullopt,
       std::nullopt},
      {"receipt as an array", guard, R"([[],[]])", R"("frame")", std::nullopt, std::nullopt},
      {"world lacking a key", guard,
       R"({"world":{"id":"a","title":"b","when":"c","sent":""},"used":[],"omitted":[]})",
       R"("frame")", std::nullopt, std::nullopt},
      {"bare mode", guard, receipt, "frame", std::nullopt, std::nullopt},
      {"frame null", guard, receipt, R"("frame")", "null", std::nullopt},
      {"key twice", R"({"length":{"kind":"ok"},"length":{"kind":"ok"}})", receipt, R"("frame")",
       std::nullopt, std::nullopt},
      {"text after the mode", guard, receipt, R"("frame" 1)", std::nullopt, std::nullopt},
      {"negative offset", R"({"length":{"kind":"ok"},"cutAt":-1})", receipt, R"("frame")",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    quillstead::testing::exec_ok(conn, "DELETE FROM ai_continue_recoveries");
    ASSERT_TRUE(db::execute(conn,
                            "INSERT INTO ai_continue_recoveries (draft_id, chapter_id, text, "
                            "guard_json, receipt_json, mode, request_id, generation, updated_at, "
                            "frame_json) VALUES (1, 5, '文', ?1, ?2, ?3, 'r', 1, 1, ?4)",
                            c.guard, c.receipt, c.mode, c.frame))
        << c.what;
    const auto before = rows("*");
    // Reads twice, because a refusal that deleted or mended the row would change the second
    // answer. The rows are compared afterwards for the same reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto read = read_continue_recovery(conn, 5);
      if (c.answer) {
        ASSERT_TRUE(read && *read) << c.what;
        EXPECT_EQ(json::compact_text(recovery_json(**read)), *c.answer) << c.what;
      } else {
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().text(), kUnreadableRecovery) << c.what;
      }
    }
    EXPECT_EQ(rows("*"), before) << c.what;
  }
  // A chapter without a row, and one whose row belongs to a deleted chapter.
  auto none = read_continue_recovery(conn, 6);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Chapter 5 still holds the row of the last case, just refused for its negative cutAt. Once the
  // chapter is deleted the answer is no row instead of an error, so the bad row no longer matters.
  quillstead::testing::exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 5");
  auto deleted = read_continue_recovery(conn, 5);
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
}

}  // namespace
}  // namespace quillstead::context
